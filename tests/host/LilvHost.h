#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A small LV2 host on lilv, the host library of LV2 hosts that are not built on JUCE (Ardour, jalv).
// It talks to a plug-in only through the LV2 interfaces: ports, the control and notify atom ports,
// and the state interface.
namespace lilv_host
{
// Maps URIs to URIDs and back, for the host and every instance it creates.
class UridMap
{
public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const std::string& uri);
    const char* unmap(LV2_URID urid) const;

    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    std::deque<std::string> uris; // URID n is uris[n - 1]; a deque keeps unmapped texts in place
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};

struct StateFree
{
    void operator()(LilvState* state) const { lilv_state_free(state); }
};
using StatePtr = std::unique_ptr<LilvState, StateFree>;

// A parameter as the plug-in's metadata declares it (a patch:writable property).
struct Parameter
{
    std::string uri;
    float defaultValue = 0.0f;
};

// A lilv world that has loaded only one bundle: the standard LV2 folders are not searched, so an
// installed copy of the plug-in cannot stand in for the built one.
class BundleWorld
{
public:
    BundleWorld(const std::string& bundleFolder, const std::string& pluginUri);
    ~BundleWorld();
    BundleWorld(const BundleWorld&) = delete;
    BundleWorld& operator=(const BundleWorld&) = delete;

    LilvWorld* world() const { return lilvWorld; }

    // The plug-in, or nullptr when the bundle does not describe it.
    const LilvPlugin* plugin() const { return lilvPlugin; }

    // Every parameter of the plug-in in the order its metadata lists them.
    std::vector<Parameter> parameters() const;

    // The plug-in author's foaf:mbox as lilv reads it, if the metadata gives one.
    std::optional<std::string> authorMailbox() const;

    // Saves a state as <folder>/state.ttl (with the folder's manifest) and reads it back from there,
    // as a host saves a session and reopens it.
    bool saveState(const LilvState& state, UridMap& urids, const std::string& folder) const;
    StatePtr loadState(UridMap& urids, const std::string& folder) const;

private:
    LilvWorld* lilvWorld;
    const LilvPlugin* lilvPlugin = nullptr;
};

// A patch:Set or patch:Get message for the plug-in's control port.
struct PatchMessage
{
    enum class Kind
    {
        set,
        get
    };
    Kind kind = Kind::get;
    std::optional<LV2_URID> subject;
    std::optional<LV2_URID> property;
    float value = 0.0f;

    static PatchMessage set(LV2_URID property, float value);
    static PatchMessage get(std::optional<LV2_URID> property = std::nullopt);
};

// A patch:Set that the plug-in wrote to its notify port.
struct Announcement
{
    LV2_URID property = 0;
    float value = 0.0f;
};

// One instance of the plug-in with every port connected to a buffer of the host, except the
// sidechain's audio inputs when the host leaves them unconnected.
class PluginInstance
{
public:
    enum class Sidechain
    {
        connected,
        unconnected
    };

    static constexpr int maxBlockSize = 512;

    PluginInstance(const BundleWorld& bundle, UridMap& urids, double sampleRate, Sidechain sidechain);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // Empty when the instance is ready; otherwise what went wrong.
    const std::string& error() const { return problem; }

    void activate();
    void deactivate();

    // One block as a host runs it: the messages at its start, noise in, and the patch:Set events that
    // the plug-in wrote, in order.
    std::vector<Announcement> runBlock(const std::vector<PatchMessage>& messages = {},
                                       int numSamples = maxBlockSize);

    // The three steps of runBlock, for a caller that measures the plug-in's run alone.
    void prepareBlock(const std::vector<PatchMessage>& messages, int numSamples);
    void run(int numSamples);
    std::vector<Announcement> readAnnouncements() const;

    // The main output of the last block.
    bool outputIsFinite() const;
    double outputEnergy() const;

    StatePtr saveState();
    void restoreState(const LilvState& state);

private:
    struct ControlPort
    {
        std::string symbol;
        bool isInput = false;
        float value = 0.0f;
    };

    bool connectPorts(Sidechain sidechain);
    std::string groupNameOf(const LilvPort* port) const;
    float* controlValue(const char* symbol);
    static const void* portValue(const char* symbol, void* self, uint32_t* size, uint32_t* type);
    static void setPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type);

    const BundleWorld& bundle;
    UridMap& urids;
    int numFramesRun = 0;
    std::string problem;

    int32_t maxBlockLength = maxBlockSize;
    int32_t sequenceSize;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;

    std::vector<std::vector<float>> audioInputs;
    std::vector<std::vector<float>> audioOutputs;
    std::deque<ControlPort> controls; // connected by address, so never moved
    std::vector<uint64_t> controlSequence;
    std::vector<uint64_t> notifySequence;
    uint32_t noiseState = 0x2545F491u;

    LilvInstance* instance = nullptr;
    bool active = false;
};
} // namespace lilv_host
