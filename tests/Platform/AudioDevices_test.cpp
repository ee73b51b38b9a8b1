/*
 * Checks how sound cards and the default device are worked out, first over trees built in a
 * temporary folder and then against alsa-lib. The fixture redirects the platform code to that
 * folder, to a HOME inside it and to fake mixer names, so a test lays down its cards and
 * configuration files before it asks for devices. Table-driven cases cover the choice of the
 * default card from the system and user files. The last suites hand the same texts to alsa-lib and
 * to the reader and compare what both made of them.
 */
#include "platform/AudioDevices.h"
#include "AlsaReference.h"
#include "AudioTree.h"
#include "Fakes.h"
#include "ScopedOverrides.h"
#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>

#include <map>
#include <optional>
#include <string>
#include <vector>

using qnl::platform::AudioDevice;
using qnl::platform::AudioDirection;
using qnl::platform::AudioTransport;
using qnl::test::AudioCard;

using qnl::test::FakeControls;

namespace {


class AudioDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Paths such as proc/asound/cards and etc/asound.conf are looked up below this folder, so
        // the machine's own cards and settings play no part.
        overrides->root = dir.path();
        overrides->environment = qnl::test::Environment{{"HOME", dir / "home"}};
        // A plain pointer to the member below: names that a test puts into controls later are
        // still seen.
        overrides->audioControls = &controls;
    }

    qnl::test::TempDir dir;
    FakeControls controls;
    // Declared last so that it is destroyed first: the overrides end while the folder and the fake
    // controls they refer to still exist.
    qnl::test::ScopedOverrides overrides;
};

// The pcm entries carry a device number and a direction: pcm0p plays, pcm0c captures. This card
// and the headset do both, while kHdmi has only p entries and so never serves as an input. A
// card's number is its place in the list given to buildAudio, not something stored here.
const AudioCard kBuiltIn{"PCH", "HDA-Intel", "HDA Intel PCH", {"pcm0p", "pcm0c", "pcm3p"}, {}, {}, false};
const AudioCard kHeadset{"Headset", "USB-Audio", "Jabra EVOLVE 65", {"pcm0p", "pcm0c"}, "1-2", "GN Netcom A/S", false};
const AudioCard kHdmi{"NVidia", "HDA-Intel", "HDA NVidia", {"pcm3p", "pcm7p", "pcm8p"}, {}, {}, false};

TEST_F(AudioDevices, OneDevicePerCardWithItsDirectionsTransportAndMaker)
{
    // Has to come before the fixture text is written, which then takes the place of the generated
    // card list. That text must therefore describe these three cards in this order.
    qnl::test::buildAudio(dir.path(), {kBuiltIn, kHeadset, kHdmi});
    // The kernel's own text, to be sure of its layout rather than ours.
    qnl::test::writeFile(dir / "proc/asound/cards", qnl::test::readFile(qnl::test::fixture("facts/asound-cards")));
    // Keyed by card number, not by device id.
    controls.names = {{0, "Realtek ALC892"}, {1, "USB Mixer"}, {2, "Nvidia GPU 0b HDMI/DP"}};

    const auto devices = qnl::platform::audioDevices();
    // The optional and the list are checked apart: no value means no sound support, an empty list
    // means support without cards.
    ASSERT_TRUE(devices);
    ASSERT_EQ(3u, devices->size());

    const AudioDevice& pch = (*devices)[0];
    // Ids are the card number plus one, which leaves 0 free to mean no device.
    EXPECT_EQ(1u, pch.id);
    EXPECT_EQ(0, pch.card);
    EXPECT_EQ("PCH", pch.cardId);
    EXPECT_EQ("HDA Intel PCH", pch.name);
    EXPECT_EQ(AudioTransport::BuiltIn, pch.transport);
    // A card that is not a USB device takes its maker from the mixer name.
    EXPECT_EQ("Realtek ALC892", pch.manufacturer);
    EXPECT_TRUE(pch.playback);
    EXPECT_TRUE(pch.capture);

    const AudioDevice& headset = (*devices)[1];
    EXPECT_EQ(2u, headset.id);
    EXPECT_EQ("Jabra EVOLVE 65", headset.name);
    EXPECT_EQ(AudioTransport::Usb, headset.transport);
    EXPECT_EQ("GN Netcom A/S", headset.manufacturer); // the USB device's, not the mixer's

    // Three playback entries still make one device, since devices are counted by card and not by
    // pcm entry.
    const AudioDevice& hdmi = (*devices)[2];
    EXPECT_EQ(3u, hdmi.id);
    EXPECT_TRUE(hdmi.playback);
    EXPECT_FALSE(hdmi.capture);
    EXPECT_EQ("Nvidia GPU 0b HDMI/DP", hdmi.manufacturer);
}

TEST_F(AudioDevices, BluetoothAndMakerlessCards)
{
    AudioCard bluetooth{"BT", "bt-audio", "Headphones", {"pcm0p"}, {}, {}, true};
    AudioCard usbWithoutMaker{"Dongle", "USB-Audio", "USB Audio Device", {"pcm0p", "pcm0c"}, "1-4", {}, false};
    qnl::test::buildAudio(dir.path(), {bluetooth, usbWithoutMaker, kBuiltIn});
    // Card 2 is left out on purpose, which makes it the one without any maker; card 1 has a mixer
    // name that must not be used.
    controls.names = {{0, "BT Mixer"}, {1, "USB Mixer"}};

    const auto devices = qnl::platform::audioDevices();
    ASSERT_TRUE(devices);
    ASSERT_EQ(3u, devices->size());
    EXPECT_EQ(AudioTransport::Bluetooth, (*devices)[0].transport);
    EXPECT_EQ(AudioTransport::Usb, (*devices)[1].transport);
    EXPECT_EQ(std::nullopt, (*devices)[1].manufacturer); // not "USB Mixer"
    EXPECT_EQ(AudioTransport::BuiltIn, (*devices)[2].transport);
    EXPECT_EQ(std::nullopt, (*devices)[2].manufacturer); // no mixer name
}

TEST_F(AudioDevices, OnlyPcmEntriesTellDirections)
{
    // The only valid entry is the last, whose number has two digits. The others lack the number,
    // have a letter in its place, lack the direction or end in an unknown one. Hence capture
    // without playback: pcmp, pcmXp and pcm0q must not count.
    AudioCard odd{"Odd", "X", "Odd Card", {"pcm", "pcmp", "pcmXp", "pcm0", "pcm0q", "pcm12c"}, {}, {}, false};
    qnl::test::buildAudio(dir.path(), {odd});
    const auto devices = qnl::platform::audioDevices();
    ASSERT_TRUE(devices);
    ASSERT_EQ(1u, devices->size());
    EXPECT_FALSE((*devices)[0].playback);
    EXPECT_TRUE((*devices)[0].capture);
}

TEST_F(AudioDevices, NoSoundSupportAndNoCards)
{
    // Nothing has been built yet, so the tree has no sound folder at all.
    EXPECT_FALSE(qnl::platform::audioDevices());
    EXPECT_EQ(0u, qnl::platform::defaultAudioDevice(AudioDirection::Output));

    // An empty card list still creates the sound tree, which turns the missing result into an
    // empty one.
    qnl::test::buildAudio(dir.path(), {});
    const auto devices = qnl::platform::audioDevices();
    ASSERT_TRUE(devices);
    EXPECT_TRUE(devices->empty());
    EXPECT_EQ(0u, qnl::platform::defaultAudioDevice(AudioDirection::Input));
    // Id 0 stands for no device and must not be taken for card 0, whose id would be 1.
    EXPECT_FALSE(qnl::platform::audioDevice(0));
    EXPECT_FALSE(qnl::platform::audioDevice(1));
}

TEST_F(AudioDevices, DeviceById)
{
    qnl::test::buildAudio(dir.path(), {kBuiltIn, kHeadset});
    EXPECT_FALSE(qnl::platform::audioDevice(0));
    EXPECT_EQ("Jabra EVOLVE 65", qnl::platform::audioDevice(2)->name);
    // With two cards the highest id is 2, so this is the first one past the end.
    EXPECT_FALSE(qnl::platform::audioDevice(3));
}

// One configuration and the ids expected from it. An expected 0 covers three outcomes: the
// configuration is refused, the card does not exist, or the chosen card lacks that direction.
struct DefaultCase {
    const char* label;
    // Without a value the file is not created at all, which differs from an empty file.
    std::optional<std::string> systemConf; // /etc/asound.conf
    std::optional<std::string> userConf;   // ~/.asoundrc
    // Written as ids, one above the card number used in the configuration texts: card 1 there is 2
    // here.
    qnl::platform::AudioObjectId output;
    qnl::platform::AudioObjectId input;
};

// Case labels in test output, not bytes.
void PrintTo(const DefaultCase& c, std::ostream* os)
{
    *os << c.label;
}

// AudioDevices already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base. Reading a case:
// UserConfigurationComesLast sets card 1 in the system file and card 2 in the user's. The later
// file wins, card 2 is HDMI, so the output is id 3 and the input 0, as that card cannot capture.
class DefaultDevice : public AudioDevices, public ::testing::WithParamInterface<DefaultCase> {};

// Cards: 0 built-in (both ways), 1 USB headset (both ways), 2 HDMI (playback only).
const DefaultCase kDefaultCases[] = {
    {"CardZeroWithoutConfiguration", std::nullopt, std::nullopt, 1, 1},
    {"SystemConfigurationByNumber", "defaults.pcm.card 1\ndefaults.ctl.card 1\n", std::nullopt, 2, 2},
    {"UserConfigurationComesLast", "defaults.pcm.card 1\n", "defaults.pcm.card 2\n", 3, 0},
    {"ById", std::nullopt, "defaults.pcm.!card \"Headset\"\n", 2, 2},
    // The base defines the card as an integer: a text over it refuses the whole configuration.
    {"IdWithoutOverrideIsRefused", std::nullopt, "defaults.pcm.card \"Headset\"\n", 0, 0},
    {"EqualsAndSemicolon", "defaults.pcm.card=1;\n", std::nullopt, 2, 2},
    {"CommentsAndOtherKeysIgnored", "# defaults.pcm.card 2\ndefaults.pcm.cards 2\ndefaults.pcm.device 2\n",
     std::nullopt, 1, 1},
    {"LastLineOfAFileWins", "defaults.pcm.card 2\n  defaults.pcm.card 1 # the headset\n", std::nullopt, 2, 2},
    {"CardThatDoesNotExistIsNoDevice", "defaults.pcm.card 7\n", std::nullopt, 0, 0},
    {"IdThatDoesNotExistIsNoDevice", std::nullopt, "defaults.pcm.card Missing\n", 0, 0},
    // The configuration's other forms of the same definition.
    {"OverrideFormInSystemFile", "defaults.pcm.!card 2\n", std::nullopt, 3, 0},
    {"OverrideFormInUserFile", "defaults.pcm.card 1\n", "defaults.pcm.!card 2\n", 3, 0},
    {"OverrideFormWithId", "defaults.pcm.card 2\n", "defaults.pcm.!card = \"Headset\";\n", 2, 2},
    {"NestedBlocks", "defaults {\n  pcm {\n    card = 1;\n  }\n}\n", std::nullopt, 2, 2},
    {"DottedKeyInsideABlock", "defaults { ctl.card 1 pcm.card 2 }\n", std::nullopt, 3, 0},
    {"QuotedNamesAndCommentsInBlocks", "\"defaults\" { # the card\n pcm { !'card' \"Head\\set\" } }\n",
     std::nullopt, 2, 2},
    {"OnOneLineWithCommas", "defaults.pcm.device 0, defaults.pcm.card 1, defaults.ctl.card 2\n", std::nullopt, 2,
     2},
    {"HexadecimalNumber", "defaults.pcm.card 0x2\n", std::nullopt, 3, 0},
    {"DigitsInQuotesAreANumber", "defaults.pcm.!card \"2\"\n", std::nullopt, 3, 0},
    {"TwoDigitsWithALeadingZeroAreOctal", "defaults.pcm.!card \"01\"\n", std::nullopt, 2, 2},
    {"EightIsNoOctalDigit", "defaults.pcm.!card \"08\"\n", std::nullopt, 1, 1},
    {"ThreeDigitsAreAnId", "defaults.pcm.!card \"002\"\n", std::nullopt, 0, 0},
    {"VerticalTabIsNoBlank", "defaults.pcm.card\v1\n", std::nullopt, 0, 0},
    {"DefaultPcmOfTypeHwWins", "defaults.pcm.card 1\n", "pcm.!default { type hw card 2 }\n", 3, 0},
    {"DefaultPcmOfTypeHwById", std::nullopt, "pcm.!default { type hw; card Headset; device 0 }\n", 2, 2},
    {"DefaultPcmOfTypeHwWithoutCard", std::nullopt, "pcm.!default { type hw }\n", 0, 0},
    {"DefaultPcmOfAnotherTypeKeepsTheCard", "defaults.pcm.card 1\n", "pcm.!default { type pulse }\n", 2, 2},
    {"DefaultPcmPlugToHwName", "defaults.pcm.card 2\n", "pcm.!default { type plug slave.pcm \"hw:1,0\" }\n", 2, 2},
    {"DefaultPcmPlugToHwBlock", std::nullopt, "pcm.!default { type plug slave { pcm { type hw card 2 } } }\n", 3, 0},
    {"DefaultPcmByCardId", std::nullopt, "pcm.!default \"plughw:CARD=Headset,DEV=0\"\n", 2, 2},
    {"DefaultPcmThroughANamedDmix", std::nullopt,
     "pcm.!default { type plug slave.pcm mixer }\npcm.mixer { type dmix ipc_key 1024 slave { pcm \"hw:2\" } }\n", 3, 0},
    {"DefaultPcmAsymByDirection", std::nullopt,
     "pcm.!default { type asym playback.pcm \"hw:2\" capture.pcm \"hw:1\" }\n", 3, 2},
    {"DefaultPcmThatLoopsKeepsTheCard", "defaults.pcm.card 1\n", "pcm.!default a\npcm.a b\npcm.b a\n", 2, 2},
    {"DefaultPcmHwWithoutArgumentsKeepsTheCard", "defaults.pcm.card 1\n", "pcm.!default hw\n", 2, 2},
    {"DefaultPcmRemoved", std::nullopt, "!pcm { hw { type hw } }\n", 0, 0},
    {"DefaultPcmMergedIntoTheBaseTextIsRefused", std::nullopt, "pcm.default { type hw card 1 }\n", 0, 0},
    {"KeepPrefixLeavesADefinedCard", "defaults.pcm.card 1\n", "defaults.pcm.?card 2\n", 2, 2},
    {"KeepPrefixLeavesTheBaseCard", std::nullopt, "defaults.pcm.?card 1\n", 1, 1},
    {"KeepPrefixDefinesADeletedCard", "defaults.pcm.!card 1\ndefaults.!pcm { }\n", "defaults.pcm.?card 2\n", 3, 0},
    {"KeepPrefixOnABlockLeavesAllOfIt", "defaults.pcm.device 0\n", "defaults.?pcm { card 2 }\n", 1, 1},
    // The default PCM then refers to a card that is not defined.
    {"OverriddenBlockDropsTheCard", "defaults.pcm.card 1\n", "defaults.!pcm { device 1 }\n", 0, 0},
    {"OverriddenWholeTree", "defaults.pcm.card 2\n", "!defaults { pcm { card 1 } }\n", 2, 2},
    {"MergeOnlyPrefixChangesTheBaseCard", std::nullopt, "defaults.pcm.-card 2\n", 3, 0},
    {"MergeOnlyPrefixWithoutACardIsRefused", "defaults.!pcm { }\n", "defaults.pcm.-card 2\n", 0, 0},
    {"MergeOnlyPrefixChangesAnExistingCard", "defaults.pcm.card 1\n", "defaults.pcm.-card 2\n", 3, 0},
    {"OtherPathsWithTheSameNames", "defaults.ctl.card 2\npcm.card 2\nx.defaults.pcm.card 2\n", std::nullopt, 1, 1},
    {"ArrayElementsHaveNoNames", "defaults.pcm [ card 2 ]\n", std::nullopt, 1, 1},
    {"CardBlockNamesNoCard", "defaults.pcm.card { x 1 }\n", std::nullopt, 0, 0},
    {"RealNumberNamesNoCard", "defaults.pcm.card 1.0\n", std::nullopt, 0, 0},
    {"IncludeIsNotFollowed", "</etc/asound.conf>\ndefaults.pcm.card 1\n", std::nullopt, 2, 2},
    // What the sound library refuses, in either file, refuses the whole configuration: no
    // program of it opens a device.
    {"IdOverANumberIsRefused", "defaults.pcm.card 2\n", "defaults.pcm.card \"Headset\"\n", 0, 0},
    {"BlockOverAValueIsRefused", "defaults.pcm.card 1\ndefaults.pcm.card { x 1 }\ndefaults.pcm.card 2\n",
     std::nullopt, 0, 0},
    {"UnclosedBlockIsRefused", "defaults.pcm.card 1\ndefaults { pcm {\n", std::nullopt, 0, 0},
    {"StrayCloserIsRefused", "defaults.pcm.card 2 }\ndefaults.pcm.card 1\n", std::nullopt, 0, 0},
    {"UnterminatedQuoteIsRefused", "defaults.pcm.card \"Headset\n", std::nullopt, 0, 0},
    {"ErrorInSystemFileRefusesTheUserFile", "defaults.pcm.card {\n", "defaults.pcm.!card 1\n", 0, 0},
    {"SkippedBlockLeftOpenIsRefused", "defaults.pcm.card 1\n", "defaults.?pcm { a {\n", 0, 0},
    {"ConflictElsewhereIsRefused", std::nullopt, "defaults.pcm.card 1\ndefaults.pcm.device \"x\"\n", 0, 0},
};

TEST_P(DefaultDevice, DefaultCardInEachDirectionItHas)
{
    const DefaultCase& c = GetParam();
    // The list order gives the card numbers that the texts refer to; another order would
    // invalidate the whole table.
    qnl::test::buildAudio(dir.path(), {kBuiltIn, kHeadset, kHdmi});
    if (c.systemConf)
        qnl::test::writeFile(dir / "etc/asound.conf", *c.systemConf);
    if (c.userConf)
        qnl::test::writeFile(dir / "home/.asoundrc", *c.userConf);
    // Each direction is asked separately because an asym PCM can split them: with playback on hw:2
    // and capture on hw:1 the answers are 3 and 2.
    EXPECT_EQ(c.output, qnl::platform::defaultAudioDevice(AudioDirection::Output));
    EXPECT_EQ(c.input, qnl::platform::defaultAudioDevice(AudioDirection::Input));
}

// gtest builds the test names from the labels, so these must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DefaultDevice, ::testing::ValuesIn(kDefaultCases),
                         [](const auto& p) { return std::string(p.param.label); });

// What stands at a configuration's path may be anything; a FIFO without a writer must not
// hold the caller, a folder reads as no file.
TEST_F(AudioDevices, ConfigurationThatIsNotARegularFile)
{
    qnl::test::buildAudio(dir.path(), {kBuiltIn, kHeadset, kHdmi});
    boost::filesystem::create_directories(dir / "etc/asound.conf");
    // mkfifo does not create parent folders.
    boost::filesystem::create_directories(dir / "home");
    // An ordinary open for reading waits until a writer appears. None ever does here, so a reader
    // that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(0, ::mkfifo((dir / "home/.asoundrc").c_str(), 0600));
    // Neither path yields any text, which leaves the base setting, card 0.
    EXPECT_EQ(1u, qnl::platform::defaultAudioDevice(AudioDirection::Output));

    // The folder gives way to a real file while the FIFO stays: the system file must still count
    // when the user's cannot be read.
    boost::filesystem::remove(dir / "etc/asound.conf");
    qnl::test::writeFile(dir / "etc/asound.conf", "defaults.pcm.!card 1\n");
    EXPECT_EQ(2u, qnl::platform::defaultAudioDevice(AudioDirection::Output));
}

// Nesting far deeper than any stack: read without recursion, in time linear in the text.
TEST_F(AudioDevices, DeeplyNestedConfiguration)
{
    qnl::test::buildAudio(dir.path(), {kBuiltIn, kHeadset, kHdmi});
    const std::size_t depth = 300000;
    // Card 1 is set before the nest and card 2 after it, so the result tells how far the reader
    // came: 3 if it passed the nest, 2 if it stopped there, 0 if it refused the text.
    std::string deep = "defaults.pcm.card 1\nx ";
    for (std::size_t i = 0; i < depth; ++i)
        deep += "{ y ";
    // The innermost y needs a value, or the text would be refused for a reason other than its
    // depth.
    deep += "1 ";
    deep.append(depth, '}');
    deep += "\ndefaults.pcm.!card 2\n";
    qnl::test::writeFile(dir / "etc/asound.conf", deep);
    EXPECT_EQ(3u, qnl::platform::defaultAudioDevice(AudioDirection::Output));

    std::string open = "defaults.pcm.card 1\n";
    // Each round opens two blocks, so 100,000 rounds leave 200,000 open at the end of the text.
    for (std::size_t i = 0; i < depth / 3; ++i)
        open += "defaults { pcm { ";
    qnl::test::writeFile(dir / "etc/asound.conf", open);
    // Left open to the end: the configuration is refused.
    EXPECT_EQ(0u, qnl::platform::defaultAudioDevice(AudioDirection::Output));
}

// A control device that is not a sound card's (a plain file) gives no mixer name.
TEST_F(AudioDevices, ControlDeviceThatAnswersNothing)
{
    // Takes the fake out of use, so that the question goes to the control device in the tree, here
    // an empty plain file.
    overrides->audioControls = nullptr;
    qnl::test::buildAudio(dir.path(), {kBuiltIn});
    qnl::test::writeFile(dir / "dev/snd/controlC0", "");
    const auto devices = qnl::platform::audioDevices();
    ASSERT_TRUE(devices);
    // No mixer name and no USB maker: the manufacturer is absent, not an empty string.
    EXPECT_EQ(std::nullopt, (*devices)[0].manufacturer);
}

// A relative HOME is no home: no ~/.asoundrc is read from below the current folder.
TEST_F(AudioDevices, RelativeHomeReadsNoUserConfiguration)
{
    qnl::test::buildAudio(dir.path(), {kBuiltIn, kHeadset});
    // Lies exactly where the relative HOME leads once the current folder is changed. Were it read,
    // the result would be 2.
    qnl::test::writeFile(dir / "home/.asoundrc", "defaults.pcm.card 1\n");
    // The current folder belongs to the whole process, so it is remembered here and put back
    // before the result is checked.
    const boost::filesystem::path before = boost::filesystem::current_path();
    boost::filesystem::current_path(dir.path());
    overrides->environment = qnl::test::Environment{{"HOME", "home"}};
    const qnl::platform::AudioObjectId output = qnl::platform::defaultAudioDevice(AudioDirection::Output);
    boost::filesystem::current_path(before);
    EXPECT_EQ(1u, output);
}

} // namespace

// ---------------------------------------------------------------------------------------
// The reader against alsa-lib itself, over alsa-lib's own alsa.conf

struct SyntaxCase {
    // Also becomes the end of the test's name, with gtest's limits on characters and uniqueness.
    const char* label;
    std::vector<std::string> files; // loaded in order, as /etc/asound.conf then ~/.asoundrc
};

void PrintTo(const SyntaxCase& c, std::ostream* os)
{
    *os << c.label;
}

// Has no expected values of its own: alsa-lib's reading of the same texts is the expectation, so
// the outcome depends on the library and the alsa.conf that are installed. SetUpTestSuite runs
// once before the first case, not before each one.
class AlsaLibAgreement : public ::testing::TestWithParam<SyntaxCase> {
protected:
    static void SetUpTestSuite() { qnl::test::quietAlsa(); }
};

// Mind the two levels of escapes. A doubled backslash reaches the parsers as an escape sequence
// for them to interpret, while \v, \f and \n are already the bytes themselves. ZeroByteInWord
// passes its length because a string made from a plain literal would end at the zero byte: 19
// characters up to the blank, "ab", the zero, "cd" and the line break make 25.
const SyntaxCase kSyntaxCases[] = {
    {"Nothing", {}},
    {"CardByNumber", {"defaults.pcm.card 1\n"}},
    {"QuotedIdWithoutOverride", {"defaults.pcm.card \"Headphones\"\n"}},
    {"QuotedIdWithOverride", {"defaults.pcm.!card \"Headphones\"\n"}},
    {"MergeOnlyOverTheBase", {"defaults.pcm.-card 4\n"}},
    {"KeepOverTheBase", {"defaults.pcm.?card 4\n"}},
    {"VerticalTab", {"defaults.pcm.card\v4\n"}},
    {"VerticalTabInAWord", {"defaults.pcm.!card a\vb\n"}},
    {"FormFeedIsABlank", {"defaults.pcm.card\f4\n"}},
    {"DefaultPcmOfTypeHw", {"pcm.!default { type hw card 1 }\nctl.!default { type hw card 1 }\n"}},
    {"DefaultPcmMergedIntoText", {"pcm.default { type hw card 1 }\n"}},
    {"DefaultPcmAsText", {"pcm.!default \"hw:1\"\n"}},
    {"DefaultPcmPlugSlave", {"pcm.!default { type plug slave.pcm \"hw:1,0\" }\n"}},
    {"BlocksAndDots", {"defaults { pcm { card 2 device 1 } ctl.card 2 }\n"}},
    {"OverrideWholeTree", {"defaults.pcm.card 2\n", "!defaults { pcm { card 1 } }\n"}},
    {"OverrideBlockDropsCard", {"defaults.!pcm { device 1 }\n"}},
    {"UserOverSystem", {"defaults.pcm.card 1\n", "defaults.pcm.card 2\n"}},
    {"ErrorInFirstFile", {"defaults.pcm.card {\n", "defaults.pcm.!card 1\n"}},
    {"TypeConflictElsewhere", {"defaults.pcm.device \"x\"\n"}},
    {"RealOverInteger", {"defaults.pcm.card 1.5\n"}},
    {"RealWithOverride", {"defaults.pcm.!card 1.5\n"}},
    {"NegativeCard", {"defaults.pcm.card -1\n"}},
    {"HexCard", {"defaults.pcm.card 0x1f\n"}},
    {"OctalCard", {"defaults.pcm.card 017\n"}},
    {"BadOctalIsAText", {"defaults.pcm.card 08\n"}},
    {"Integer64", {"defaults.pcm.card 9999999999\n"}},
    {"NumberTooLarge", {"defaults.pcm.card 99999999999999999999\n"}},
    {"DotStartsNoValue", {"defaults.pcm.!card .5\n"}},
    {"MinusAlone", {"defaults.pcm.!card -\n"}},
    {"CommentAfterWord", {"defaults.pcm.card 1#x\n"}},
    {"QuotedEscapes", {"defaults.pcm.!card \"a\\tb\\101\\\"c\"\n"}},
    {"EscapedNewline", {"defaults.pcm.!card \"a\\nb\"\n"}},
    {"EscapedLineBreak", {"defaults.pcm.!card \"a\\\nb\"\n"}},
    {"OctalNewline", {"defaults.pcm.!card \"a\\012b\"\n"}},
    {"SingleQuotes", {"defaults.pcm.!card 'x y'\n"}},
    {"EqualsAndSeparators", {"defaults.pcm.card = 1; defaults.ctl.card = 1,\n"}},
    {"BlanksAroundDots", {"defaults . pcm . card 3\n"}},
    {"PrefixWithBlank", {"defaults.pcm.! card 3\n"}},
    {"ArraysMerge", {"a [ 1 2 ]\na [ 3 ]\n", "defaults.pcm.card 1\n"}},
    {"ArrayWithCommas", {"a [ 1, 2 ]\n"}},
    {"ArrayOfBlocks", {"a [ { b 1 } [ 2 ] ]\n"}},
    {"StrayCloser", {"}\n"}},
    {"StrayBracket", {"defaults.pcm.card 1 ]\n"}},
    {"MismatchedCloser", {"a { b 1 ]\n"}},
    {"UnclosedBlock", {"a {\n"}},
    {"NameWithoutValue", {"a\n"}},
    {"ValueMissingAfterEquals", {"a =\n"}},
    {"SemicolonAlone", {";\n"}},
    {"EmptyQuotedName", {"\"\" 1\n"}},
    {"ZeroByteInWord", {std::string("defaults.pcm.!card ab\0cd\n", 25)}},
    {"DefaultPcmTypeHwCardText", {"pcm.!default.type hw\npcm.default.card \"Headset\"\n"}},
    {"KeepOnPath", {"defaults.?pcm.card 3\n"}},
    {"MergeOnMissingPath", {"x.-y.z 3\n"}},
    {"CompoundOverValue", {"defaults.pcm.card.x 1\n"}},
};

TEST_P(AlsaLibAgreement, SameDecisiveNodes)
{
    const SyntaxCase& c = GetParam();
    // Both sides return one text that lists the nodes deciding the default card, so a mismatch
    // shows which node was read differently.
    EXPECT_EQ(qnl::test::alsaLibReading(c.files), qnl::test::readerReading(c.files));
}

INSTANTIATE_TEST_SUITE_P(Cases, AlsaLibAgreement, ::testing::ValuesIn(kSyntaxCases),
                         [](const auto& p) { return std::string(p.param.label); });

// The built-in base is the tree of the installed alsa.conf: the reader over nothing reads what
// alsa-lib reads over its file.
TEST(AlsaLibBase, BuiltInBaseMatchesTheInstalledFile)
{
    // The literal pins what alsa-lib reads from its own file alone, and the case Nothing compares
    // the reader with that same reading; together they fix the built-in base. The card is an
    // integer there and the default PCM a text, with no type or card below it. That is why
    // kDefaultCases expects a refusal when a quoted id or a pcm.default block is put over them
    // without the override prefix.
    qnl::test::quietAlsa();
    EXPECT_EQ("defaults.pcm.card=integer:0 pcm.default=string:cards.pcm.default pcm.default.type=absent "
              "pcm.default.card=absent",
              qnl::test::alsaLibReading({}));
}
