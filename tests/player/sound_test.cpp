// The sound module against real mixed audio: SDL's disk driver writes what would reach the
// speakers into a file, and the tests read it back.
#include <SDL_mixer.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sound.h"
#include "sound_decode.h"
#include "sound_test_support.h"

namespace fs = std::filesystem;
using namespace soundtest;

namespace {

constexpr int16_t kAmplitude = 8000;
// A period longer than any test tone: the wave stays at +amplitude, so copies started at
// different moments add up to a known peak.
constexpr int kSteady = 1 << 30;

class Sound : public SoundFixture {
protected:
    void SetUp() override { startSound(false); }
};

class SoundBothModes : public SoundFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { startSound(cache()); }
    bool cache() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Cache, SoundBothModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "cached" : "uncached"; });

// Plays the file and waits until the mixer has reported its end and the output has been
// written some way past it; the samples written meanwhile.
std::vector<int16_t> playToEnd(const std::string& file, int32_t volume) {
    const uint64_t from = Output::mark();
    const uint64_t ends = soundEndReports();
    playSound(file, volume);
    EXPECT_TRUE(waitFor([&] { return soundEndReports() > ends; })) << file << " never ended";
    return Output::samples(from, Output::waitPast(Output::mark(), 100));
}

TEST_F(Sound, TheOutputIsTheFormatTheTestsRead) {
    int rate = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_EQ(Mix_QuerySpec(&rate, &format, &channels), 1);
    EXPECT_EQ(rate, kRate);
    EXPECT_EQ(format, AUDIO_S16SYS);
    EXPECT_EQ(channels, 2);
}

// The player is still ended by SIGINT and SIGTERM: the audio library installs no handlers.
TEST_F(Sound, TheSignalsThatEndThePlayerAreLeftAlone) {
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction action = {};
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
}

// Volumes map onto the mixer's 0..128 (sample * volume * 128 / 100 / 128); outside 0..100
// the mixer caps what is above 128 and ignores a negative volume, so a new sound keeps the
// full volume it was decoded with. Each sound plays once, every frame of it.
TEST_F(Sound, AGeneratedWavSoundsOnceAtItsVolume) {
    struct Case {
        int32_t volume;
        int expectedPeak;
    };
    const Case cases[] = {{100, 8000}, {50, 4000}, {1, 62}, {0, 0}, {250, 8000}, {-20, 8000}};
    const int frames = framesOf(150);
    for (const Case& c : cases) {
        const std::string file = "tone" + std::to_string(c.volume) + ".wav";
        writeTone(file, 150, kAmplitude);
        const std::vector<int16_t> out = playToEnd(file, c.volume);
        EXPECT_EQ(peak(out), c.expectedPeak) << "volume " << c.volume;
        EXPECT_EQ(soundingFrames(out), c.expectedPeak == 0 ? 0 : frames) << "volume " << c.volume;
        EXPECT_FALSE(isSoundPlaying(file));
    }
}

// Right after the mixer reports the end, the sound reads as stopped. Without the cache the
// entry is gone and the next play reads the file again (so a deleted file gives the open
// message); with the cache it stays, and replays from its start at the new volume without the
// file.
TEST_P(SoundBothModes, ASoundThatEndedIsNotPlayingAndReplaysAsTheCacheSays) {
    writeTone("end.wav", 200, kAmplitude);
    const uint64_t ends = soundEndReports();
    playSound("end.wav", 100);
    EXPECT_TRUE(isSoundPlaying("end.wav"));
    ASSERT_TRUE(waitFor([&] { return soundEndReports() > ends; }));
    EXPECT_FALSE(isSoundPlaying("end.wav"));
    EXPECT_EQ(loadedSoundCount(), cache() ? 1u : 0u);

    fs::remove(content / "end.wav");
    if (!cache()) {
        EXPECT_EQ(shownBy([] { playSound("end.wav", 50); }),
                  errorLine("Не удалось открыть звуковой файл: end.wav"));
        EXPECT_EQ(loadedSoundCount(), 0u);
        return;
    }
    Output::waitPast(Output::mark(), 100);  // the first play's last frames are written
    std::vector<int16_t> out;
    EXPECT_EQ(shownBy([&] { out = playToEnd("end.wav", 50); }), "");
    EXPECT_EQ(peak(out), 4000);
    EXPECT_EQ(soundingFrames(out), framesOf(200)) << "replayed whole, from its start";
    EXPECT_EQ(loadedSoundCount(), 1u);
}

TEST_P(SoundBothModes, PlayingAPlayingFileOnlyChangesItsVolume) {
    writeTone("long.wav", 1200, kAmplitude);
    const uint64_t from = Output::mark();
    const uint64_t ends = soundEndReports();
    playSound("long.wav", 100);
    const uint64_t loud = Output::waitPast(Output::mark(), 150);
    playSound("long.wav", 50);
    const uint64_t changed = Output::mark();
    EXPECT_EQ(loadedSoundCount(), 1u);
    EXPECT_TRUE(isSoundPlaying("long.wav"));
    ASSERT_TRUE(waitFor([&] { return soundEndReports() > ends; }));
    const uint64_t to = Output::waitPast(Output::mark(), 100);

    EXPECT_EQ(peak(Output::samples(from, loud)), 8000);
    EXPECT_EQ(peak(Output::samples(changed + kSettleBytes, to)), 4000);
    // Neither restarted nor played twice: the output holds the sound's frames exactly once.
    EXPECT_EQ(soundingFrames(Output::samples(from, to)), framesOf(1200));
    EXPECT_FALSE(isSoundPlaying("long.wav"));
}

// Mute silences every sound but keeps the entries and their volumes; a sound started while
// muted starts silent; unmute brings each back at its own volume.
TEST_F(Sound, MuteSilencesAndUnmuteRestoresEachVolume) {
    writeTone("a.wav", 3000, kAmplitude, 100);
    writeTone("b.wav", 3000, kAmplitude, 70);
    const uint64_t start = Output::mark();
    playSound("a.wav", 50);
    const uint64_t audible = Output::waitPast(Output::mark(), 150);
    setSoundMuted(true);
    const uint64_t muted = Output::mark();
    playSound("b.wav", 100);
    const uint64_t mutedEnd = Output::waitPast(muted + kSettleBytes, 300);
    EXPECT_TRUE(isSoundPlaying("a.wav"));
    EXPECT_TRUE(isSoundPlaying("b.wav"));
    EXPECT_EQ(loadedSoundCount(), 2u);
    setSoundMuted(false);
    const uint64_t unmuted = Output::mark();
    const uint64_t end = Output::waitPast(unmuted + kSettleBytes, 200);
    closeSound(true, "");

    EXPECT_EQ(peak(Output::samples(start, audible)), 4000);
    EXPECT_EQ(peak(Output::samples(muted + kSettleBytes, mutedEnd)), 0);
    const std::vector<int16_t> back = Output::samples(unmuted + kSettleBytes, end);
    // Square waves of different periods: somewhere both swing the same way, 4000 + 8000.
    EXPECT_EQ(peak(back), 12000);
    EXPECT_EQ(soundingFrames(back) * 2, static_cast<int>(back.size()));
}

TEST_P(SoundBothModes, CloseOneAndCloseAll) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) writeTone(name, 3000, kAmplitude);
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) playSound(name, 20);
    EXPECT_EQ(loadedSoundCount(), 3u);

    closeSound(false, "");  // no name, not all: nothing
    closeSound(false, "B.wav");  // another spelling is another entry
    EXPECT_EQ(loadedSoundCount(), 3u);
    closeSound(false, "b.wav");
    EXPECT_FALSE(isSoundPlaying("b.wav"));
    EXPECT_TRUE(isSoundPlaying("a.wav"));
    EXPECT_TRUE(isSoundPlaying("c.wav"));
    EXPECT_EQ(loadedSoundCount(), cache() ? 3u : 2u);

    closeSound(true, "");
    const uint64_t closed = Output::mark();
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) EXPECT_FALSE(isSoundPlaying(name));
    EXPECT_EQ(loadedSoundCount(), cache() ? 3u : 0u);
    const uint64_t to = Output::waitPast(closed + kSettleBytes, 200);
    EXPECT_EQ(peak(Output::samples(closed + kSettleBytes, to)), 0);

    if (cache()) {
        // A closed sound was rewound, not forgotten: it plays again without its file.
        fs::remove(content / "b.wav");
        EXPECT_EQ(shownBy([] { playSound("b.wav", 100); }), "");
        EXPECT_TRUE(isSoundPlaying("b.wav"));
    }
}

// The resolver finds the file for either spelling; the entries stay apart, so both play.
TEST_F(Sound, TwoSpellingsOfOneFileAreTwoEntries) {
    writeTone("Sounds/Tone.wav", 2000, kAmplitude, kSteady);
    const std::vector<std::string> names = {"Sounds/Tone.wav", "sounds/tone.wav",
                                            "Sounds\\Tone.wav"};
    const uint64_t from = Output::mark();
    for (const std::string& name : names) {
        EXPECT_EQ(shownBy([&] { playSound(name, 25); }), "") << name;
    }
    EXPECT_EQ(loadedSoundCount(), names.size());
    for (const std::string& name : names) EXPECT_TRUE(isSoundPlaying(name)) << name;
    const uint64_t to = Output::waitPast(Output::mark(), 100);
    closeSound(false, "sounds/tone.wav");
    EXPECT_TRUE(isSoundPlaying("Sounds/Tone.wav"));
    EXPECT_FALSE(isSoundPlaying("sounds/tone.wav"));
    EXPECT_TRUE(isSoundPlaying("Sounds\\Tone.wav"));
    // Three copies at 2000 each.
    EXPECT_EQ(peak(Output::samples(from, to)), 6000);
}

// More sounds than the mixer has channels at the start all play at once; the end of the
// library thread closes every one.
TEST_F(Sound, ManySoundsPlayAtOnceAndReleaseClosesThem) {
    constexpr int count = 40;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("many" + std::to_string(i) + ".wav");
        writeTone(names.back(), 3000, 100, kSteady);
    }
    const uint64_t from = Output::mark();
    for (const std::string& name : names) playSound(name, 100);
    EXPECT_EQ(loadedSoundCount(), static_cast<size_t>(count));
    for (const std::string& name : names) EXPECT_TRUE(isSoundPlaying(name)) << name;
    const uint64_t to = Output::waitPast(Output::mark(), 100);
    EXPECT_EQ(peak(Output::samples(from, to)), 100 * count);

    releaseSoundLock();
    const uint64_t released = Output::mark();
    const uint64_t after = Output::waitPast(released + kSettleBytes, 200);
    EXPECT_EQ(peak(Output::samples(released + kSettleBytes, after)), 0);
    EXPECT_FALSE(isSoundPlaying(names.front()));
}

// Every failure shows its message with the name as the game gave it, and leaves the list
// unchanged.
TEST_F(Sound, FailuresShowTheirMessages) {
    writeFile(content / "noise.wav", std::string(4096, '\x5a'));
    writeFile(content / "empty.ogg", "");
    writeFile(content / "cut.wav", squareWav(1000, kAmplitude).substr(0, 30));
    writeFile(content.parent_path() / "outside.wav", squareWav(1000, kAmplitude));
    fs::create_directories(content / "folder.wav");
    writeTone("kept.wav", 3000, kAmplitude);
    playSound("kept.wav", 10);

    struct Case {
        std::string file;
        std::string message;
    };
    std::vector<Case> cases = {
        {"", "Не задано имя звукового файла"},
        {"missing.wav", "Не удалось открыть звуковой файл: missing.wav"},
        {"Sub\\missing.wav", "Не удалось открыть звуковой файл: Sub\\missing.wav"},
        {"folder.wav", "Не удалось открыть звуковой файл: folder.wav"},
        {"../outside.wav", "Не удалось открыть звуковой файл: ../outside.wav"},
        {"noise.wav", "Неизвестный формат звукового файла: noise.wav"},
        {"cut.wav", "Неизвестный формат звукового файла: cut.wav"},
        {"empty.ogg", "Неизвестный формат звукового файла: empty.ogg"},
    };
    if (geteuid() != 0) {  // the superuser reads any file
        writeTone("locked.wav", 100, kAmplitude);
        fs::permissions(content / "locked.wav", fs::perms::none);
        cases.push_back({"locked.wav", "Не удалось прочесть звуковой файл: locked.wav"});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(shownBy([&] { playSound(c.file, 100); }), errorLine(c.message)) << c.file;
        EXPECT_FALSE(isSoundPlaying(c.file)) << c.file;
        EXPECT_EQ(loadedSoundCount(), 1u) << c.file;
    }
    EXPECT_TRUE(isSoundPlaying("kept.wav"));
}

// A WAV file header and its data, in any format.
std::string wavFile(int rate, int channels, int bits, const std::string& data) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const int frame = channels * bits / 8;
    return "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) +
           u16(static_cast<uint16_t>(channels)) + u32(static_cast<uint32_t>(rate)) +
           u32(static_cast<uint32_t>(rate * frame)) + u16(static_cast<uint16_t>(frame)) +
           u16(static_cast<uint16_t>(bits)) + "data" + u32(static_cast<uint32_t>(data.size())) + data;
}

// 21 KB of random bytes that a tracker decoder takes for a MOD file (its tag at offset 1080).
// Decoded whole, this one never ends: its decoder grows the sound until memory runs out.
std::string corruptMod() {
    std::mt19937 random(4);
    std::string bytes(21 * 1024, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    bytes.replace(1080, 4, "M.K.");
    return bytes;
}

// Sounds made to eat the player's memory or its library thread are refused with the
// unknown-format message and leave the list as it was; a sound up to the cap still plays,
// and so do the sounds after them.
TEST_F(Sound, SoundsOverTheSizeCapAreRefusedAndOthersStillPlay) {
    writeFile(content / "corrupt.mod", corruptMod());
    // 2000 samples at 1 Hz: over half an hour once played at the device's rate.
    writeFile(content / "onehz.wav", wavFile(1, 1, 8, std::string(2000, '\x90')));
    // 8 kHz 8-bit mono, a little over and a little under the ten minutes.
    writeFile(content / "over.wav", wavFile(8000, 1, 8, std::string(8000 * (sound::maxSoundSeconds + 5), '\x90')));
    writeFile(content / "under.wav", wavFile(8000, 1, 8, std::string(8000 * (sound::maxSoundSeconds - 5), '\x90')));
    writeTone("kept.wav", 30000, kAmplitude, kSteady);  // plays on through every refusal
    playSound("kept.wav", 10);
    for (const std::string file : {"corrupt.mod", "onehz.wav", "over.wav"}) {
        EXPECT_EQ(shownBy([&] { playSound(file, 100); }), errorLine("Неизвестный формат звукового файла: " + file))
            << file;
        EXPECT_FALSE(isSoundPlaying(file)) << file;
        EXPECT_EQ(loadedSoundCount(), 1u) << file;
    }
    EXPECT_EQ(shownBy([] { playSound("under.wav", 100); }), "");
    EXPECT_TRUE(isSoundPlaying("under.wav"));
    closeSound(false, "under.wav");
    writeTone("after.wav", 150, kAmplitude);
    std::vector<int16_t> out;
    EXPECT_EQ(shownBy([&] { out = playToEnd("after.wav", 100); }), "");
    // The new sound at full volume over the one kept at 10 (8000 * 13 / 128).
    EXPECT_EQ(peak(out), 8000 + 812);
}

// A decoder process that never answers is killed once its time is up: the sound gets the
// unknown-format message and nothing of the process is left. A decoder that cannot be started
// gives the memory message. Either way the next sound plays with the real decoder.
TEST_F(Sound, ADecoderThatHangsIsKilledAndOneThatIsMissingIsReported) {
    writeTone("tone.wav", 150, kAmplitude);
    const fs::path pidFile = content / "decoder.pid";
    const fs::path hanging = content / "hanging-decoder";
    {
        std::ofstream script(hanging);
        script << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\nexec sleep 600\n";
    }
    fs::permissions(hanging, fs::perms::owner_all);
    sound::setDecoderProgram(hanging.string());
    EXPECT_EQ(shownBy([] { playSound("tone.wav", 100); }), errorLine("Неизвестный формат звукового файла: tone.wav"));
    std::ifstream pidText(pidFile);
    pid_t pid = 0;
    ASSERT_TRUE(pidText >> pid);
    EXPECT_NE(::kill(pid, 0), 0) << "the decoder process " << pid << " is still there";
    EXPECT_EQ(errno, ESRCH);

    sound::setDecoderProgram((content / "no-such-decoder").string());
    EXPECT_EQ(shownBy([] { playSound("tone.wav", 100); }),
              errorLine("Не удалось разместить в памяти звуковой файл: tone.wav"));
    EXPECT_EQ(loadedSoundCount(), 0u);

    sound::setDecoderProgram("");
    std::vector<int16_t> out;
    EXPECT_EQ(shownBy([&] { out = playToEnd("tone.wav", 100); }), "");
    EXPECT_EQ(peak(out), 8000);
}

}  // namespace
