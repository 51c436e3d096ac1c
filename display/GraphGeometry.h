#pragma once

#include "engine/Biquad.h"
#include "engine/DisplayFeed.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <tuple>
#include <vector>

// The graph's handles; stored as these integers wherever the display remembers one.
enum class GraphHandle : int
{
    none = 0,
    highPass = 1,
    lowPass = 2,
    threshold = 3,
    bell = 4
};

// The parameter values the graph is drawn from, in real units (slopes as choice indices 0...3).
struct GraphParameters
{
    double scHpfFreq = 20.0;
    int scHpfSlope = 3;
    double scLpfFreq = 20000.0;
    int scLpfSlope = 3;
    double scBellFreq = 632.0;
    double scBellGain = 0.0;
    double scBellQ = 1.0;
    double threshold = 0.0;
    double tilt = 0.0;

    bool operator==(const GraphParameters& other) const noexcept
    {
        const auto fields = [](const GraphParameters& p)
        {
            return std::tie(p.scHpfFreq, p.scHpfSlope, p.scLpfFreq, p.scLpfSlope, p.scBellFreq, p.scBellGain,
                            p.scBellQ, p.threshold, p.tilt);
        };
        return fields(*this) == fields(other);
    }
};

// Everything about the detector graph that is pure geometry: the conversions between values and
// pixels, the places of the handles and readout boxes, the hit test, and the point sets of every curve.
// Frequency runs logarithmically from 20 Hz to 20 kHz across the width. The level scale (threshold
// line, grid, reduction curve) has 0 dB at 84 k and -48 dB at 480 k; the response scale (detector
// curve, bell handle) has 0 dB at 282 s and +-20 dB 196 s away; every other size scales with s.
//
// A value object made from the component's size and the current parameter values, so that painting,
// the timer and the mouse handlers all measure with the same rules.
class GraphGeometry
{
public:
    using Point = juce::Point<float>;
    using Rect = juce::Rectangle<float>;

    static constexpr double lowestHz = 20.0;
    static constexpr double highestHz = 20000.0;
    static constexpr double octavesAcross = 9.965784284662087; // log2(1000)

    GraphGeometry(int width, int height, const GraphParameters& parameters) noexcept;

    int width() const noexcept { return w; }
    int height() const noexcept { return h; }
    float k() const noexcept { return kScale; }
    float s() const noexcept { return sScale; }
    float hitRadius() const noexcept { return r; }
    float plotBottom() const noexcept { return 512.0f * sScale; }
    const GraphParameters& parameters() const noexcept { return p; }

    // ---- Conversions ----

    float frequencyToX(double frequency) const noexcept;
    double xToFrequency(float x) const noexcept;
    // The level scale, clamped to 0...-48 dB.
    float levelToY(double db) const noexcept;
    // The response scale, clamped to the plot.
    float responseToY(double db) const noexcept;
    // The threshold line in dB at a frequency: tilted in dB per octave around 1 kHz.
    double thresholdAt(double frequency) const noexcept;
    // The threshold line on the level scale, not clamped.
    float thresholdToY(double frequency) const noexcept;
    // The level and response scales read back from a height, not clamped, for dragging.
    double yToLevel(float y) const noexcept;
    double yToResponse(float y) const noexcept;

    // ---- Handles and boxes ----

    Point bellHandlePosition() const noexcept;
    // Frequency, gain and Q boxes in a row centred on the bell handle.
    std::array<Rect, 3> bellReadoutBoxes() const noexcept;
    // kind 1: high-pass, 2: low-pass, 3: threshold.
    Rect readoutBox(int kind) const noexcept;
    // The threshold's number inside its readout (where it is drawn and typed), measured with the
    // readout's bold font.
    Rect thresholdValueBox() const;
    juce::Font thresholdReadoutFont() const;

    float highPassX() const noexcept { return frequencyToX(p.scHpfFreq); }
    float lowPassX() const noexcept { return frequencyToX(p.scLpfFreq); }
    bool highPassActive() const noexcept { return p.scHpfFreq > 21.0; }
    bool lowPassActive() const noexcept { return p.scLpfFreq < 19500.0; }
    // The hatched region a filter cuts away; empty while the filter is inactive.
    Rect highPassHatch() const noexcept;
    Rect lowPassHatch() const noexcept;
    // The triangle on top of a filter bar, pointing into the plot unless that would leave it.
    std::array<Point, 3> filterFlag(GraphHandle filter) const noexcept;

    // Which handle lies under a point, the bell first (only while the curves are shown), then the
    // filter bars, then the threshold line.
    GraphHandle handleAt(Point point, bool curvesVisible) const noexcept;

    // ---- Curves ----

    // The detector's filter response (high-pass, low-pass and bias bell) on the response scale, one
    // point per two pixels. sampleRate <= 0 counts as 48 kHz.
    void responseCurve(double sampleRate, std::vector<Point>& out) const;

    // The measured levels as a polyline: per analysis band i (centre 20 * 2^(i * spacing)) its level
    // less the bias bell's gain there, extended flat to both edges. Empty unless count > 1.
    void levelPolyline(const float* levelsDb, int count, double spacing, double sampleRate,
                       std::vector<Point>& out) const;

    // One cubic segment of the smooth level path.
    struct Cubic
    {
        Point start, control1, control2, end;
    };
    // The smooth path through a polyline, one cubic per pair of neighbouring points.
    void smoothLevelPath(const std::vector<Point>& polyline, std::vector<Cubic>& out) const;

    // The gain reductions that shape the output and reduction curves: the drawn reduction per engine
    // band and the bells of the published band layout.
    struct Reductions
    {
        const float* reductionDb;
        int count; // bands taken into account, further limited to the layout's count
        const DisplayFeed::BandLayout& layout;
    };
    // The smooth level path sampled every 2.5 s pixels and lowered by the dynamic EQ's response there.
    void outputCurve(const std::vector<Cubic>& path, const Reductions& reductions,
                     std::vector<Point>& out) const;

    // The dynamic EQ's current shape hanging from the 0 dB line, one point per 2 s pixels, cut into
    // runs by intensity bucket (0...99, from the depth at each point; 1 dB and more is bucket 99).
    struct ReductionCurve
    {
        static constexpr int bucketCount = 100;
        struct Run
        {
            int bucket;
            int first; // index into points
            int count;
        };
        std::vector<Point> points; // the points of all runs; a run that continues another starts at
                                   // the other's last point, so neighbouring buckets meet
        std::vector<Run> runs;
        float maxReductionDb = 0.0f; // the deepest point of the curve, positive dB
    };
    void reductionCurve(const Reductions& reductions, ReductionCurve& out) const;

    // The dynamic EQ's total response in dB at a frequency (negative where bands reduce).
    static double eqResponseDb(double frequency, const Reductions& reductions) noexcept;

    // The same response with the reducing bands' filters worked out once, for the many points of a
    // curve: the bands' magnitudes are multiplied and their product taken to dB once a point.
    class EqResponse
    {
    public:
        explicit EqResponse(const Reductions& reductions) noexcept;
        double atDb(double frequency) const noexcept;

    private:
        double sampleRate;
        int count = 0;
        BiquadCoefficients bells[DisplayFeed::maxBands];
    };

    // ---- Grid ----

    struct GridLine
    {
        float position;
        bool major;
    };
    // Vertical lines at 30...90 Hz, 200...900 Hz and 2...9 kHz (minor) and 100 Hz, 1 kHz and 10 kHz
    // (major), in ascending order.
    std::vector<GridLine> verticalGridLines() const;
    // Horizontal lines every 6 dB from -6 to -48 dB, on whole pixels.
    std::vector<float> horizontalGridLines() const;

private:
    double bellGainAt(double frequency, double sampleRate) const noexcept;
    float levelPointY(double db) const noexcept;

    int w, h;
    GraphParameters p;
    float kScale, sScale, r;
};
