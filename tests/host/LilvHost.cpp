/*
 * Runs an LV2 plug-in on lilv, with the host's side of each port held in plain memory. BundleWorld
 * finds the plug-in in one bundle; PluginInstance instantiates it with features built on the
 * shared UridMap and connects its ports. Each block then goes through three steps: write messages
 * and noise to the inputs, run, and read the notify port back. The UridMap and BundleWorld are
 * held by reference, so both must outlive the instances that use them.
 */
#include "tests/host/LilvHost.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lilv_host
{
namespace
{
// Capacity of each atom buffer, 65536 bytes. The plug-in is told the same figure through the
// sequenceSize option, so the two must change together.
constexpr size_t atomBufferBytes = 64 * 1024;

struct NodeFree
{
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using NodePtr = std::unique_ptr<LilvNode, NodeFree>;

NodePtr uriNode(LilvWorld* world, const char* uri)
{
    return NodePtr(lilv_new_uri(world, uri));
}

// LV2 atom buffers hold 64-bit aligned atoms.
std::vector<uint64_t> atomBuffer()
{
    // 65536 / 8 gives 8192 zeroed elements; uint64_t is used as the element for its alignment.
    return std::vector<uint64_t>(atomBufferBytes / sizeof(uint64_t));
}

std::string stateFile(const std::string& folder)
{
    return folder + "/state.ttl";
}
} // namespace

UridMap::UridMap()
{
    // The C callbacks find their way back through this pointer, so the map must stay at one
    // address; that is why copying is deleted.
    mapData.handle = this;
    mapData.map = [](LV2_URID_Map_Handle self, const char* uri)
    { return static_cast<UridMap*>(self)->map(uri); };
    unmapData.handle = this;
    unmapData.unmap = [](LV2_URID_Unmap_Handle self, LV2_URID urid)
    { return static_cast<UridMap*>(self)->unmap(urid); };
}

// Returns the existing URID or appends the URI. URIDs start at 1 because LV2 reserves 0 for
// "none": a URI found at index 2 is URID 3, and one appended as the fourth gets 4.
LV2_URID UridMap::map(const std::string& uri)
{
    const auto found = std::find(uris.begin(), uris.end(), uri);
    if (found != uris.end())
        return static_cast<LV2_URID>(found - uris.begin()) + 1;
    uris.push_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

// Zero and numbers not handed out yet give nullptr. The pointer stays valid as long as the map,
// since entries are not removed.
const char* UridMap::unmap(LV2_URID urid) const
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

BundleWorld::BundleWorld(const std::string& bundleFolder, const std::string& pluginUri)
    : lilvWorld(lilv_world_new())
{
    // A bundle is named by a folder URI, which ends with a slash.
    const NodePtr bundle(lilv_new_file_uri(lilvWorld, nullptr, (bundleFolder + "/").c_str()));
    lilv_world_load_bundle(lilvWorld, bundle.get());
    const auto uri = uriNode(lilvWorld, pluginUri.c_str());
    // The lookup gives nullptr if the bundle did not load or does not describe this URI; plugin()
    // passes that on.
    lilvPlugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lilvWorld), uri.get());
}

BundleWorld::~BundleWorld()
{
    // The plug-in belongs to the world and goes with it, so it is not freed separately.
    lilv_world_free(lilvWorld);
}

std::vector<Parameter> BundleWorld::parameters() const
{
    std::vector<Parameter> result;
    if (lilvPlugin == nullptr)
        return result;
    const auto writable = uriNode(lilvWorld, LV2_PATCH__writable);
    const auto defaultValue = uriNode(lilvWorld, LV2_CORE__default);
    // Asked through the plug-in, which makes lilv load the metadata files the manifest points to.
    LilvNodes* properties = lilv_plugin_get_value(lilvPlugin, writable.get());
    LILV_FOREACH(nodes, i, properties)
    {
        // Borrowed from the collection, so it is not wrapped in a NodePtr; lilv_world_get() below
        // returns a node the caller owns.
        const LilvNode* property = lilv_nodes_get(properties, i);
        const NodePtr value(lilv_world_get(lilvWorld, property, defaultValue.get(), nullptr));
        // A property without a default is still listed, with NAN, which compares equal to nothing
        // and so cannot pass for a real default.
        result.push_back(
            {lilv_node_as_uri(property), value != nullptr ? lilv_node_as_float(value.get()) : NAN});
    }
    lilv_nodes_free(properties);
    return result;
}

std::optional<std::string> BundleWorld::authorMailbox() const
{
    // lilv_plugin_get_author_email() of lilv 0.24 reads the property of the first maintainer node.
    const NodePtr mailbox(lilv_plugin_get_author_email(lilvPlugin));
    if (mailbox == nullptr)
        return std::nullopt;
    return std::string(lilv_node_as_string(mailbox.get()));
}

bool BundleWorld::saveState(const LilvState& state, UridMap& urids, const std::string& folder) const
{
    return lilv_state_save(lilvWorld, urids.mapFeature(), urids.unmapFeature(), &state, nullptr,
                           folder.c_str(), "state.ttl") == 0;
}

// Gives a null pointer if the file cannot be read as a state. The URIDs in the result come from
// the given map, so restore it into an instance that uses the same one.
StatePtr BundleWorld::loadState(UridMap& urids, const std::string& folder) const
{
    return StatePtr(
        lilv_state_new_from_file(lilvWorld, urids.mapFeature(), nullptr, stateFile(folder).c_str()));
}

PatchMessage PatchMessage::set(LV2_URID property, float value)
{
    PatchMessage message;
    message.kind = Kind::set;
    message.property = property;
    message.value = value;
    return message;
}

// Without a property, prepareBlock() leaves out the patch:property key, which makes the message a
// request for all parameters.
PatchMessage PatchMessage::get(std::optional<LV2_URID> property)
{
    PatchMessage message;
    message.kind = Kind::get;
    message.property = property;
    return message;
}

PluginInstance::PluginInstance(const BundleWorld& bundleWorld, UridMap& uridMap, double sampleRate,
                               Sidechain sidechain)
    : bundle(bundleWorld)
    , urids(uridMap)
    , sequenceSize(static_cast<int32_t>(atomBufferBytes))
    , controlSequence(atomBuffer())
    , notifySequence(atomBuffer())
{
    if (bundle.plugin() == nullptr)
    {
        problem = "the bundle does not describe the plug-in";
        return;
    }

    const auto intType = urids.map(LV2_ATOM__Int);
    // The entries point to the members maxBlockLength and sequenceSize, not to copies, so these
    // must live as long as the instance. The zeroed entry ends the array.
    options = {{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType,
                &maxBlockLength},
               {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), intType,
                &sequenceSize},
               {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    featureList = {{LV2_URID__map, urids.mapFeature()},
                   {LV2_URID__unmap, urids.unmapFeature()},
                   {LV2_OPTIONS__options, options.data()},
                   {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
    // Pointers into featureList are taken only once it is complete; growing it later could move
    // its elements and leave them dangling. LV2 expects a null pointer at the end of the list.
    for (const auto& feature : featureList)
        features.push_back(&feature);
    features.push_back(nullptr);

    instance = lilv_plugin_instantiate(bundle.plugin(), sampleRate, features.data());
    if (instance == nullptr)
    {
        problem = "the plug-in refused to instantiate";
        return;
    }
    // A failure here is reported through problem, which error() exposes; the instance itself still
    // exists and is freed by the destructor.
    connectPorts(sidechain);
}

PluginInstance::~PluginInstance()
{
    if (instance == nullptr)
        return;
    // LV2 requires an active instance to be deactivated before cleanup; this does nothing if it is
    // not active.
    deactivate();
    lilv_instance_free(instance);
}

// Follows two links in the metadata: from the port to its group node, then from that node to its
// lv2:name. The result is empty if either is absent.
std::string PluginInstance::groupNameOf(const LilvPort* port) const
{
    auto* world = bundle.world();
    const auto groupKey = uriNode(world, LV2_PORT_GROUPS__group);
    const auto nameKey = uriNode(world, LV2_CORE__name);
    const NodePtr group(lilv_port_get(bundle.plugin(), port, groupKey.get()));
    if (group == nullptr)
        return {};
    const NodePtr name(lilv_world_get(world, group.get(), nameKey.get(), nullptr));
    return name != nullptr ? lilv_node_as_string(name.get()) : "";
}

bool PluginInstance::connectPorts(Sidechain sidechain)
{
    auto* world = bundle.world();
    const auto* plugin = bundle.plugin();
    const auto inputClass = uriNode(world, LV2_CORE__InputPort);
    const auto audioClass = uriNode(world, LV2_CORE__AudioPort);
    const auto controlClass = uriNode(world, LV2_CORE__ControlPort);
    const auto atomClass = uriNode(world, LV2_ATOM__AtomPort);

    const auto numPorts = lilv_plugin_get_num_ports(plugin);
    // The port count is an upper bound for either direction, so the outer vectors do not
    // reallocate while ports are being connected.
    audioInputs.reserve(numPorts);
    audioOutputs.reserve(numPorts);
    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index(plugin, index);
        const bool isInput = lilv_port_is_a(plugin, port, inputClass.get());
        void* data = nullptr;
        if (lilv_port_is_a(plugin, port, audioClass.get()))
        {
            // Skipping the port leaves it without a connect call and without an entry in
            // audioInputs, so prepareBlock() writes no noise for it.
            if (isInput && sidechain == Sidechain::unconnected && groupNameOf(port) == "Sidechain")
                continue;
            auto& buffers = isInput ? audioInputs : audioOutputs;
            data = buffers.emplace_back(maxBlockSize, 0.0f).data();
        }
        else if (lilv_port_is_a(plugin, port, atomClass.get()))
        {
            // There is one buffer per direction: two atom ports of the same direction would share
            // it.
            data = isInput ? controlSequence.data() : notifySequence.data();
        }
        else if (lilv_port_is_a(plugin, port, controlClass.get()))
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range(plugin, port, &defaultValue, nullptr, nullptr);
            // A control port without a declared default starts at 0.
            const float value = defaultValue != nullptr ? lilv_node_as_float(defaultValue) : 0.0f;
            lilv_node_free(defaultValue);
            // The plug-in gets the address of the stored value itself, so a later write through
            // controlValue() reaches it without reconnecting.
            data = &controls
                        .emplace_back(ControlPort{lilv_node_as_string(lilv_port_get_symbol(plugin, port)),
                                                  isInput, value})
                        .value;
        }
        else
        {
            problem = "port " + std::to_string(index) + " is of a kind this host does not know";
            return false;
        }
        lilv_instance_connect_port(instance, index, data);
    }
    return true;
}

// Calling this again while active does nothing, and without an instance the flag stays false, so
// deactivate() has nothing to undo.
void PluginInstance::activate()
{
    if (instance != nullptr && !active)
        lilv_instance_activate(instance);
    active = instance != nullptr;
}

void PluginInstance::deactivate()
{
    if (active)
        lilv_instance_deactivate(instance);
    active = false;
}

std::vector<Announcement> PluginInstance::runBlock(const std::vector<PatchMessage>& messages, int numSamples)
{
    prepareBlock(messages, numSamples);
    run(numSamples);
    return readAnnouncements();
}

// Rewrites the control sequence from the start of its buffer, so the last block's messages do not
// linger. numSamples must not exceed maxBlockSize, the length of each audio buffer.
void PluginInstance::prepareBlock(const std::vector<PatchMessage>& messages, int numSamples)
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, urids.mapFeature());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(controlSequence.data()), atomBufferBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    for (const auto& message : messages)
    {
        // All messages are stamped with frame 0, so the plug-in meets them at the start of the
        // block in the order of the vector.
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(
            &forge, &object, 0,
            urids.map(message.kind == PatchMessage::Kind::set ? LV2_PATCH__Set : LV2_PATCH__Get));
        if (message.subject)
        {
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__subject));
            lv2_atom_forge_urid(&forge, *message.subject);
        }
        if (message.property)
        {
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, *message.property);
        }
        if (message.kind == PatchMessage::Kind::set)
        {
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, message.value);
        }
        // Frames nest: the object must be closed before the next event is written and before the
        // sequence around it is closed.
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);

    // The notify port offers its whole capacity, as an empty chunk.
    auto* notify = reinterpret_cast<LV2_Atom*>(notifySequence.data());
    // An atom's size excludes its 8-byte header: 65536 - 8 = 65528. It is set again for each block
    // because the plug-in overwrites the header with that of its own sequence.
    notify->size = static_cast<uint32_t>(atomBufferBytes - sizeof(LV2_Atom));
    notify->type = urids.map(LV2_ATOM__Chunk);

    for (auto& input : audioInputs)
        for (int i = 0; i < numSamples; ++i)
        {
            // A xorshift generator, whose state must not be zero or it would stay there. The state
            // carries over between channels and blocks, so each channel gets different noise and a
            // new instance repeats the same series.
            noiseState ^= noiseState << 13;
            noiseState ^= noiseState >> 17;
            noiseState ^= noiseState << 5;
            // Scales the 32-bit state to about -0.5 to 0.5: 2147483648 becomes 0.5 - 0.5 = 0.
            input[static_cast<size_t>(i)] = static_cast<float>(noiseState * (1.0 / 4294967296.0) - 0.5);
        }
}

void PluginInstance::run(int numSamples)
{
    lilv_instance_run(instance, static_cast<uint32_t>(numSamples));
    // Bounds the output checks to the frames just produced; after a block of 16, the other 496
    // samples may be left from earlier blocks.
    numFramesRun = numSamples;
}

std::vector<Announcement> PluginInstance::readAnnouncements() const
{
    std::vector<Announcement> result;
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(notifySequence.data());
    // If the plug-in wrote no sequence, the type is still the chunk set by prepareBlock(), and
    // there is nothing to read.
    if (sequence->atom.type != urids.map(LV2_ATOM__Sequence))
        return result;
    const auto objectType = urids.map(LV2_ATOM__Object);
    const auto patchSet = urids.map(LV2_PATCH__Set);
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        if (event->body.type != objectType)
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype != patchSet)
            continue;
        // The query fills in only the keys it finds, so both pointers must start as null for the
        // checks below.
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, urids.map(LV2_PATCH__property), &property, urids.map(LV2_PATCH__value),
                            &value, 0);
        // A missing or mistyped property stays 0, which UridMap::unmap() turns into nullptr; a
        // missing or mistyped value becomes NAN. Such an event is still returned, so a test can
        // notice it.
        Announcement announcement;
        if (property != nullptr && property->type == urids.map(LV2_ATOM__URID))
            announcement.property = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
        announcement.value = value != nullptr && value->type == urids.map(LV2_ATOM__Float)
                                 ? reinterpret_cast<const LV2_Atom_Float*>(value)->body
                                 : NAN;
        result.push_back(announcement);
    }
    return result;
}

// Looks at the last run's frames only. Before the first run there are none, so the result is true
// and outputEnergy() is 0; a finite output alone does not prove that there was sound.
bool PluginInstance::outputIsFinite() const
{
    for (const auto& output : audioOutputs)
        if (!std::all_of(output.begin(), output.begin() + numFramesRun,
                         [](float s) { return std::isfinite(s); }))
            return false;
    return true;
}

double PluginInstance::outputEnergy() const
{
    double energy = 0.0;
    for (const auto& output : audioOutputs)
        for (int i = 0; i < numFramesRun; ++i)
            energy += static_cast<double>(output[static_cast<size_t>(i)]) * output[static_cast<size_t>(i)];
    return energy;
}

// Finds input controls only, so a restored state cannot write to an output port. The pointer leads
// to the storage the plug-in is connected to.
float* PluginInstance::controlValue(const char* symbol)
{
    for (auto& control : controls)
        if (control.isInput && control.symbol == symbol)
            return &control.value;
    return nullptr;
}

const void* PluginInstance::portValue(const char* symbol, void* self, uint32_t* size, uint32_t* type)
{
    auto& host = *static_cast<PluginInstance*>(self);
    *size = sizeof(float);
    *type = host.urids.map(LV2_ATOM__Float);
    // An unknown symbol gives nullptr, meaning that there is no value to save for that port.
    return host.controlValue(symbol);
}

void PluginInstance::setPortValue(const char* symbol, void* self, const void* value, uint32_t size,
                                  uint32_t type)
{
    auto& host = *static_cast<PluginInstance*>(self);
    // Values for unknown symbols, or of another type or size than a float, are ignored and the
    // port keeps its current value.
    if (auto* control = host.controlValue(symbol);
        control != nullptr && size == sizeof(float) && type == host.urids.map(LV2_ATOM__Float))
        std::memcpy(control, value, sizeof(float));
}

StatePtr PluginInstance::saveState()
{
    // lilv takes control input values through portValue, with this passed as its self argument,
    // and asks the plug-in's state interface for the rest.
    return StatePtr(lilv_state_new_from_instance(bundle.plugin(), instance, urids.mapFeature(), nullptr,
                                                 nullptr, nullptr, nullptr, portValue, this,
                                                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()));
}

void PluginInstance::restoreState(const LilvState& state)
{
    // Port values arrive through setPortValue and land in the connected controls; the plug-in
    // restores its own properties through its state interface.
    lilv_state_restore(&state, instance, setPortValue, this, 0, features.data());
}
} // namespace lilv_host
