// The built LV2 bundle in a host built on lilv, as Ardour and jalv are: what such a host learns of
// the parameters comes only from the patch:Set events on the plug-in's notify port.
#include "tests/host/LilvHost.h"
#include "tests/host/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace
{
using lilv_host::Announcement;
using lilv_host::PatchMessage;
using lilv_host::PluginInstance;
using Sidechain = PluginInstance::Sidechain;

constexpr double sampleRate = 48000.0;
constexpr size_t parameterCount = 27;
constexpr float savedThreshold = -30.0f;

std::string parameterUri(const std::string& id)
{
    return TVT_LV2_URI ":" + id;
}

// The same properties with values that agree to within what the text of the metadata and the
// client's normalised round trip keep.
::testing::AssertionResult sameValues(const std::map<std::string, float>& actual,
                                      const std::map<std::string, float>& expected)
{
    std::ostringstream differences;
    for (const auto& [uri, value] : expected)
    {
        const auto found = actual.find(uri);
        if (found == actual.end())
            differences << "\nmissing " << uri;
        else if (!(std::abs(found->second - value) <= 1.0e-4f * std::max(1.0f, std::abs(value))))
            differences << "\n" << uri << " is " << found->second << ", expected " << value;
    }
    for (const auto& [uri, value] : actual)
        if (expected.count(uri) == 0)
            differences << "\nunexpected " << uri << " = " << value;
    if (differences.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences.str();
}

std::string sidechainName(const ::testing::TestParamInfo<Sidechain>& info)
{
    return info.param == Sidechain::connected ? "SidechainConnected" : "SidechainUnconnected";
}

// A folder of its own under the system's temporary folder, removed with everything in it.
struct TemporaryFolder
{
    TemporaryFolder()
        : path(std::filesystem::temp_directory_path() /
               ("tvt-lilv-" + std::to_string(std::random_device{}())))
    {
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path); }

    std::filesystem::path path;
};

class LilvHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(bundle.plugin(), nullptr) << "no " TVT_LV2_URI " in " TVT_LV2_BUNDLE_DIR;
        for (const auto& parameter : bundle.parameters())
            defaults[parameter.uri] = parameter.defaultValue;
        ASSERT_EQ(defaults.size(), parameterCount);
    }

    std::unique_ptr<PluginInstance> activeInstance(Sidechain sidechain = Sidechain::connected)
    {
        auto instance = std::make_unique<PluginInstance>(bundle, urids, sampleRate, sidechain);
        EXPECT_EQ(instance->error(), "");
        instance->activate();
        return instance;
    }

    LV2_URID urid(const std::string& id) { return urids.map(parameterUri(id)); }

    // The announced values by property URI; a property announced more than once in one block fails.
    std::map<std::string, float> byProperty(const std::vector<Announcement>& announcements)
    {
        std::map<std::string, float> values;
        for (const auto& announcement : announcements)
        {
            const char* uri = urids.unmap(announcement.property);
            if (uri == nullptr)
            {
                ADD_FAILURE() << "a patch:Set without a property";
                continue;
            }
            EXPECT_TRUE(values.emplace(uri, announcement.value).second) << uri << " announced twice";
        }
        return values;
    }

    // The defaults with the given parameters changed.
    std::map<std::string, float> defaultsWith(const std::map<std::string, float>& changes) const
    {
        auto values = defaults;
        for (const auto& [id, value] : changes)
            values.at(parameterUri(id)) = value;
        return values;
    }

    lilv_host::UridMap urids;
    lilv_host::BundleWorld bundle{TVT_LV2_BUNDLE_DIR, TVT_LV2_URI};
    std::map<std::string, float> defaults;
};

struct LilvActivationTest : LilvHostTest, ::testing::WithParamInterface<Sidechain>
{
};

TEST_P(LilvActivationTest, AnnouncesEveryParameterWithItsDefaultOnceAfterActivation)
{
    auto plugin = activeInstance(GetParam());
    EXPECT_TRUE(sameValues(byProperty(plugin->runBlock()), defaults));
    EXPECT_TRUE(plugin->runBlock().empty()) << "the values are announced once, not in every block";

    // The plug-in processes as usual, looking for the sidechain too, connected or not.
    plugin->runBlock({PatchMessage::set(urid("extSc"), 1.0f)});
    double energy = 0.0;
    bool finite = true;
    for (int block = 0; block < 20; ++block)
    {
        plugin->runBlock();
        finite = finite && plugin->outputIsFinite();
        energy += plugin->outputEnergy();
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(energy, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Ports, LilvActivationTest,
                         ::testing::Values(Sidechain::connected, Sidechain::unconnected), sidechainName);

// A session saved to disk and reopened in another instance: the restore, not the activation before
// it, tells the host the saved values.
TEST_F(LilvHostTest, RestoredStateAnnouncesTheSavedValues)
{
    TemporaryFolder session;
    {
        auto saving = activeInstance();
        saving->runBlock();
        saving->runBlock({PatchMessage::set(urid("threshold"), savedThreshold)});
        const auto state = saving->saveState();
        ASSERT_NE(state, nullptr);
        ASSERT_TRUE(bundle.saveState(*state, urids, session.path.string()));
    }

    const auto state = bundle.loadState(urids, session.path.string());
    ASSERT_NE(state, nullptr);
    auto reopened = activeInstance();
    EXPECT_TRUE(sameValues(byProperty(reopened->runBlock()), defaults));
    reopened->restoreState(*state);
    EXPECT_TRUE(sameValues(byProperty(reopened->runBlock()), defaultsWith({{"threshold", savedThreshold}})));
}

struct PatchGetCase
{
    const char* name;
    std::optional<std::string> subject;  // a URI; none for a request without a subject
    std::optional<std::string> property; // a parameter identifier or a URI; none asks for all
    std::vector<std::string> answered;   // parameter identifiers; {"*"} for every parameter
};

TEST_F(LilvHostTest, AnswersPatchGetWithTheCurrentValues)
{
    const PatchGetCase cases[] = {
        {"all parameters", std::nullopt, std::nullopt, {"*"}},
        {"one parameter", std::nullopt, "threshold", {"threshold"}},
        {"one parameter of the plug-in as subject", TVT_LV2_URI, "release", {"release"}},
        {"all parameters of the plug-in as subject", TVT_LV2_URI, std::nullopt, {"*"}},
        {"another subject", "urn:tvt:another-plugin", "threshold", {}},
        {"a property the plug-in does not have", std::nullopt, "urn:tvt:no-such-property", {}},
    };

    auto plugin = activeInstance();
    plugin->runBlock();
    plugin->runBlock({PatchMessage::set(urid("threshold"), savedThreshold)});
    const auto current = defaultsWith({{"threshold", savedThreshold}});

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto request = PatchMessage::get();
        if (c.subject)
            request.subject = urids.map(*c.subject);
        if (c.property)
            request.property =
                c.property->find(':') == std::string::npos ? urid(*c.property) : urids.map(*c.property);

        std::map<std::string, float> expected;
        if (c.answered == std::vector<std::string>{"*"})
            expected = current;
        else
            for (const auto& id : c.answered)
                expected[parameterUri(id)] = current.at(parameterUri(id));
        EXPECT_TRUE(sameValues(byProperty(plugin->runBlock({request})), expected));
    }
}

// Announcing and answering ride on the events the client already writes in its run(): the audio
// thread still makes no heap call, whatever the host asks for.
TEST_P(LilvActivationTest, RunMakesNoHeapCallsWhileAnnouncingAndAnswering)
{
    auto plugin = activeInstance(GetParam());
    const int blockSizes[] = {PluginInstance::maxBlockSize, 16, 37, 128, 1, 511};
    heapCalls::Counts total;
    size_t announcements = 0;
    bool finite = true;
    for (int block = 0; block < 300; ++block)
    {
        std::vector<PatchMessage> messages;
        if (block % 3 == 0)
            messages.push_back(PatchMessage::set(urid("threshold"), -static_cast<float>(block % 48)));
        if (block % 5 == 0)
            messages.push_back(
                PatchMessage::get(block % 10 == 0 ? std::nullopt : std::optional(urid("release"))));
        const int numSamples = blockSizes[block % std::size(blockSizes)];
        plugin->prepareBlock(messages, numSamples);
        const auto counts = heapCalls::countDuring([&] { plugin->run(numSamples); });
        total.allocations += counts.allocations;
        total.releases += counts.releases;
        announcements += plugin->readAnnouncements().size();
        finite = finite && plugin->outputIsFinite();
    }

    EXPECT_EQ(total.allocations, 0);
    EXPECT_EQ(total.releases, 0);
    // The count covered the announcing: every parameter for each of the 30 requests for all (the
    // first one together with the activation's) and one for each of the other 30 requests.
    EXPECT_EQ(announcements, parameterCount * 30 + 30);
    EXPECT_TRUE(finite);
}

TEST_F(LilvHostTest, MetadataNamesNoEmptyMailbox)
{
    // An empty IRI (foaf:mbox <>) reads as the folder of the metadata file.
    const auto mailbox = bundle.authorMailbox();
    EXPECT_TRUE(!mailbox || mailbox->rfind("mailto:", 0) == 0) << mailbox.value_or("");
}
} // namespace
