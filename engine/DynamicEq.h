#pragma once

#include "engine/BandSet.h"
#include "engine/DoublePack.h"
#include "engine/KernelWidth.h"

#include <cstddef>
#include <cstdint>

namespace dynamic_eq_kernels
{
struct AllDue;
}
struct GainStep;

// What the dynamic EQ reads from the rest of the engine for one sub-block. The targets are arrays of
// BandSet::maxBands (the four-wide loop reads a whole group of four past the last band).
struct DynamicEqInputs
{
    const double* targetReductionA = nullptr; // positive dB per band, after the band solve
    const double* targetReductionB = nullptr;
    double attackCoef = 0.0; // per sample
    bool lanesLinked = true; // lane B follows lane A
};

// One peaking bell per band applied to the audio in place, its gain following the band's reduction
// through attack/release and a second smoothing stage. Each bell has a lane A (channel 0 or mid) and a
// lane B (channel 1 or side), stored pairwise so that both lanes run as one two-wide operation. A lane
// switches itself off once its bell is back at 0 dB and its state has rung down.
//
// The cascade runs in one of two orders with the same bits: sample by sample through every band (the
// scalar reference and the two-wide path), or, with AVX, four bands at a time in a skewed order in
// which each band runs a sample behind the one below it (DynamicEqAvx.cpp).
//
// Also owns the band interaction matrix and the band solve that corrects the targets for the overlap of
// neighbouring bells.
class DynamicEq
{
public:
    static constexpr int maxBands = BandSet::maxBands;
    static constexpr int neighbourReach = 3;
    // Reduction in dB above which a lane starts and keeps following; the gain computer keeps the EQ
    // running while any band's target is above it.
    static constexpr double activeReductionDb = 0.01;

    // Every bell to unity and off, every smoothing state to zero.
    void reset(const BandSet& bands) noexcept;

    // Release time per band, at least one period of the band centre.
    void computeReleaseCoefficients(const BandSet& bands, double releaseMs) noexcept;
    // Recomputes them only when releaseMs moved since the last computation.
    void updateReleaseTime(const BandSet& bands, double releaseMs) noexcept;

    // Matrix build hook after a band build: computes every row at once when exactSolve is set,
    // otherwise leaves the matrix unready until startMatrix() and stepMatrix().
    void onBandsBuilt(const BandSet& bands, bool exactSolve) noexcept;
    // Starts the incremental computation unless the matrix is ready or already being computed.
    void startMatrix(int bandCount) noexcept;
    // Computes the next rows; called at frame ends while matrixComputing().
    void stepMatrix(const BandSet& bands) noexcept;
    bool matrixComputing() const noexcept { return matrixRow >= 0; }
    bool matrixReady() const noexcept { return ready; }
    double interaction(int band, int offset) const noexcept
    {
        return interactionMatrix[band][offset + neighbourReach];
    }

    // Corrects per-band targets in place so that the combined curve of all bells meets every band's target.
    void solve(double* targets, int bandCount) const noexcept;
    // Both lanes' targets side by side, each to the bits that solving it alone gives.
    void solve(double* targetsA, double* targetsB, int bandCount) const noexcept;

    // Per sample: smoothing and bell update for every band, then the bell cascade on the channels.
    // ch1 is null for a mono input.
    void process(float* ch0, float* ch1, int numSamples, const BandSet& bands,
                 const DynamicEqInputs& inputs) noexcept;

    // The widest on this processor unless set; every width gives the same bits.
    void setKernelWidth(KernelWidth newWidth) noexcept { width = newWidth; }

    bool bandActive(int band) const noexcept { return laneActive(0, band) || laneActive(1, band); }
    bool laneActive(int lane, int band) const noexcept { return lanes[lane].active[band] != 0.0; }
    bool anyBandActive(int bandCount) const noexcept;
    double smoothedReduction(int lane, int band) const noexcept
    {
        return lanes[lane].smoothedReduction[band];
    }
    double bellGainDb(int lane, int band) const noexcept { return lanes[lane].bellGain[band]; }
    // Sum of both lanes' smoothed reductions, in no particular order of rounding; not finite when a
    // smoothing state has failed.
    double smoothedReductionSum(int bandCount) const noexcept;

private:
    static constexpr int maxSlots = 2 * maxBands;
    static constexpr int skewedBlock = 16;
    // The lagged solve runs all sweeps at once, each laggedSweepLag bands behind the one before.
    static constexpr int laggedSweepLag = 5;
    static constexpr int laggedStages = maxBands + 3 * laggedSweepLag;

    // Every bell's coefficients and states over slot 2 x band + lane, so that a band's two lanes, or
    // two neighbouring bands, load as one pack.
    struct alignas(32) Bells
    {
        double b0[maxSlots], b1[maxSlots], b2[maxSlots], a1[maxSlots], a2[maxSlots];
        double s1[maxSlots], s2[maxSlots];
    };

    // Arrays over the band index, so that the per-sample update runs two bands at a time.
    struct alignas(16) Lane
    {
        double smoothedReduction[maxBands];
        double smooth2State[maxBands]; // the negative of the doubly smoothed reduction
        double bellGain[maxBands];     // dB the coefficients were computed for
        double active[maxBands]; // 1 while the lane's bell runs, else 0 (a double for the packed compares)
    };

    // How lane B is updated: on its own, following lane A, or being brought in line with lane A first.
    enum class LaneB
    {
        own,
        followsInStep,
        catchesUp
    };

    void computeRow(const BandSet& bands, int row) noexcept;
    // The targets as the lagged solve reads them, laggedBefore zeros below and zeros above up to the
    // last band any stage reads; returns the number of stages.
    static constexpr int laggedBefore = 3 * laggedSweepLag;
    static constexpr int laggedPadded = laggedBefore + laggedStages + neighbourReach;
    static int padForLaggedSolve(const double* targets, int bandCount, double* padded) noexcept;
    // The lagged solve with all four sweeps in one AVX pack, and the same for two lanes side by side
    // (DynamicEqSolveAvx.cpp).
    void solveFourWide(double* targets, int bandCount) const noexcept;
    void solveFourWide(double* targetsA, double* targetsB, int bandCount) const noexcept;
    // Two lanes' sweeps in one AVX-512 pack (DynamicEqSolveAvx512.cpp).
    void solveEightWide(double* targetsA, double* targetsB, int bandCount) const noexcept;
    template<bool scalar>
    Double2 processSample(Double2 x, bool stereo, const BandSet& bands,
                          const DynamicEqInputs& inputs) noexcept;
    template<LaneB laneB, bool scalar>
    Double2 processBands(Double2 x, bool stereo, const BandSet& bands, const DynamicEqInputs& inputs,
                         int firstBand = 0) noexcept;
    Double2 processBandsFrom(int firstBand, Double2 x, bool stereo, const BandSet& bands,
                             const DynamicEqInputs& inputs) noexcept;
    template<class Pack, LaneB laneB, class Due = dynamic_eq_kernels::AllDue>
    void updateBands(int band, const BandSet& bands, const DynamicEqInputs& inputs, Due due = {}) noexcept;
    template<class Pack, bool laneBFollows, class Due>
    void updateLaneBands(int lane, int band, const double* targets, double attackCoef, const BandSet& bands,
                         Due due) noexcept;
    void finishLaneUpdate(int lane, int band, const BandSet& bands) noexcept;
    template<class Pack>
    void followLaneA(int firstBand, const BandSet& bands) noexcept;
    void finishFollowing(int band, const BandSet& bands) noexcept;
    void ringDown(int lane, int band, const BandSet& bands) noexcept;
    void activate(int lane, int band, const BandSet& bands) noexcept;
    void setBellGain(int lane, int band, double gainDb, const BandSet& bands) noexcept;
    void clearBellState(int lane, int band) noexcept;
    void setLaneActive(int lane, int band, bool active) noexcept;
    Double2 runBell(int band, Double2 x, bool stereo) noexcept;
    Double2 runBellScalar(int band, Double2 x, bool stereo) noexcept;
    // Four bands per AVX step in a skewed order (DynamicEqAvx.cpp); at most skewedBlock samples. The
    // skewed code is built once for AVX and once for AVX-512, each over its own four-wide pack (Pack4),
    // which gives each build's functions names of their own.
    template<class Pack4>
    void processSkewed(float* ch0, float* ch1, int numSamples, const BandSet& bands,
                       const DynamicEqInputs& inputs) noexcept;
    template<class Pack4, LaneB laneB>
    void runSkewedGroup(double* x, int first, int end, int band, bool stereo, const BandSet& bands,
                        const DynamicEqInputs& inputs) noexcept;
    Double2 runBellPair(int band, Double2 x, bool stereo) noexcept;

    // A group of four bands whose lanes all run and keep reducing through the sub-block takes a shorter
    // way with the same bits: first every sample's update, which only changes bell gains, with the new
    // coefficients kept aside; then the cascade alone, taking each change on at the sample it was made.
    // Anything else (a lane starting, stopping or ringing down) leaves the group untouched for the full
    // skewed loop (DynamicEqAvx.cpp).
    template<class Pack4>
    struct GroupChanges;
    template<class Pack4>
    struct LaneAhead;
    template<class Pack4>
    struct LanePairAhead;
    template<class Pack4>
    struct LaneState;
    static constexpr int reducingBatch = 8; // groups whose updates run ahead together
    template<class Pack4, LaneB laneB>
    int runGroups(double* x, int first, int end, int band, int groups, bool stereo, const BandSet& bands,
                  const DynamicEqInputs& inputs) noexcept;
    template<class Pack4, LaneB laneB>
    void updateGroupsAhead(int first, int end, int band, int groups, bool* ahead,
                           GroupChanges<Pack4>* changes, const BandSet& bands,
                           const DynamicEqInputs& inputs) noexcept;
    template<class Pack4, std::size_t count, bool laneBFollows>
    void updateLanesAhead(LanePairAhead<Pack4>* pairs, LaneAhead<Pack4>* runs, int first, int end,
                          double attackCoef, const BandSet& bands) noexcept;
    template<class Pack4>
    void finishLanePair(LanePairAhead<Pack4>& pair, LaneAhead<Pack4>* runs, bool laneBFollows,
                        int reducingBits, const LaneState<Pack4>& low, const LaneState<Pack4>& high) noexcept;
    template<class Pack4>
    void takeOnNewBells(const LanePairAhead<Pack4>* pairs, const LaneAhead<Pack4>* runs, int pairCount,
                        bool laneBFollows, const BandSet& bands) noexcept;
    template<class Pack4>
    void takeOnEightBells(const LanePairAhead<Pack4>* pairs, const LaneAhead<Pack4>* runs,
                          const std::uint16_t* moves, int count, bool laneBFollows, const BandSet& bands,
                          const GainStep* gainTable) noexcept;
    template<class Pack4>
    void cascadeGroups(double* x, int first, int end, int band, const GroupChanges<Pack4>* changes,
                       int count) noexcept;
    template<class Pack4>
    void cascadeGroup(double* x, int first, int end, int band, const GroupChanges<Pack4>& changes) noexcept;
    template<class Pack4, int count>
    void cascadeSideBySide(double* x, int first, int end, int band,
                           const GroupChanges<Pack4>* changes) noexcept;
    BiquadCoefficients bellCoefficients(int band, double gainDb, const BandSet& bands) const noexcept;

    Bells bells{};
    Lane lanes[2]{};
    std::uint8_t runningLanes[maxBands] =
        {}; // the same flags as bits for the cascade: bit 0 lane A, bit 1 lane B
    double bandReleaseCoef[maxBands] = {};
    double releaseMsUsed = -1.0;
    double interactionMatrix[maxBands][2 * neighbourReach + 1] = {};
    // Each entry twice over, so that the solve of two lanes side by side reads it as one pack.
    double pairedMatrix[maxBands][2 * neighbourReach + 1][2] = {};
    // Stage s of the lagged solve reads row s: the entries of rows s - k x laggedSweepLag for sweeps
    // k = 0..3, zero where a row does not exist.
    double laggedMatrix[laggedStages][2 * neighbourReach + 1][4] = {};
    int matrixRow = -1;
    bool ready = false;
    bool laneBInStep = false; // lane B matched lane A at the end of the last linked sample
    KernelWidth width = widestKernelWidth();
};
