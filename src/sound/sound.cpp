// Game sounds. The module owns the list of loaded sounds, the mute flag and the cache switch.
//
// Invariants:
// - Every access to the list and the mute flag holds the sound lock; the lock is held only
//   for list walks and mixer calls, never while a file is read or decoded or a message is
//   shown. The mixer's audio thread never takes it (it only counts channel ends).
// - An entry is identified by the file name exactly as the game gave it; two spellings of one
//   file are two entries.
// - Without the cache an entry exists only while its sound plays: a sound that has ended is
//   removed by the next sound operation before it looks at the list. With the cache entries
//   never leave the list; end and close only rewind them.
// - While muted every sound plays at volume 0; each entry keeps its own volume for unmuting.
// - Entries exist only while the output device is open: without one (not there, or still
//   opening) nothing is loaded, so the other operations never reach the mixer.
#include "sound.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "shell/config.h"
#include "shell/i18n.h"
#include "shell/paths.h"
#include "shell/utils.h"
#include "sound_mixer.h"

namespace {

struct SoundEntry {
    std::string file;  // as the game gave it; the identity
    int32_t volume = 0;
    sound::Stream stream;
};

struct SoundModule {
    std::vector<SoundEntry> soundList;  // in load order; searched front to back
    bool soundMuted = false;
    bool soundCacheEnabled = false;  // set by initSound, read without the lock
    std::optional<std::mutex> soundLock;  // exists from initSound to releaseSoundLock
};

SoundModule module;

bool ready() {
    return module.soundLock.has_value();
}

// Whether sounds can be played now: the device is open, or opens within what is left of
// the wait it is given. A sound given up on while the device is still opening is said once.
bool deviceOpen() {
    const sound::DeviceState state = sound::waitForDevice(soundDeviceWait);
    if (state == sound::DeviceState::opening) {
        static std::once_flag said;
        std::call_once(said, [] {
            std::fprintf(stderr, "velnor: the audio device is still opening; sounds asked for until it is open are not played\n");
            std::fflush(stderr);
        });
    }
    return state == sound::DeviceState::open;
}

float volumeFactor(int32_t volume) {
    return module.soundMuted ? 0.0f : static_cast<float>(volume) / 100.0f;
}

// What the end of a sound does to its entry, applied to every sound the mixer has finished
// since the last look: with the cache it is rewound and stays, without it the entry goes.
// Called with the lock held, first thing in every operation on the list.
void settleEndedSounds() {
    auto& list = module.soundList;
    for (auto it = list.begin(); it != list.end();) {
        if (!it->stream.hasEnded()) {
            ++it;
        } else if (module.soundCacheEnabled) {
            it->stream.rewind();
            ++it;
        } else {
            it = list.erase(it);
        }
    }
}

SoundEntry* findEntry(const std::string& file) {
    for (SoundEntry& entry : module.soundList) {
        if (entry.file == file) return &entry;
    }
    return nullptr;
}

// The file's bytes decoded, or absent after the message that says why.
std::optional<sound::Stream> loadSound(const std::string& file) {
    const std::optional<std::string> path = resolveGamePath(getString(contentPath), file);
    if (!path || !fileExists(*path)) {
        showError(velnor::tr("Не удалось открыть звуковой файл: ") + file);
        return std::nullopt;
    }
    std::vector<char> bytes;
    if (!readFileBytes(*path, bytes)) {
        showError(velnor::tr("Не удалось прочесть звуковой файл: ") + file);
        return std::nullopt;
    }
    sound::Stream::Failure failure = sound::Stream::Failure::none;
    sound::Stream stream = sound::Stream::decode(bytes, failure);
    std::vector<char>().swap(bytes);
    switch (failure) {
    case sound::Stream::Failure::none:
        return stream;
    case sound::Stream::Failure::memory:
        showError(velnor::tr("Не удалось разместить в памяти звуковой файл: ") + file);
        return std::nullopt;
    case sound::Stream::Failure::format:
        break;
    }
    showError(velnor::tr("Неизвестный формат звукового файла: ") + file);
    return std::nullopt;
}

}  // namespace

void initSound() {
    module.soundCacheEnabled = getBool(soundCacheEnabled);
    module.soundLock.emplace();
    sound::startOpeningDevice();
    std::lock_guard lock(*module.soundLock);
    // A previous run of the library thread may have left cached sounds behind.
    module.soundList.clear();
    module.soundMuted = false;
}

SoundDevice soundDeviceState() {
    switch (sound::deviceState()) {
    case sound::DeviceState::opening: return SoundDevice::opening;
    case sound::DeviceState::open: return SoundDevice::open;
    case sound::DeviceState::none: break;
    }
    return SoundDevice::none;
}

void playSound(const std::string& file, int32_t volume) {
    if (!ready() || !deviceOpen()) return;
    if (file.empty()) {
        showError(velnor::tr("Не задано имя звукового файла"));
        return;
    }
    if (updateSound(file, true, volume)) return;

    std::optional<sound::Stream> stream = loadSound(file);
    if (!stream) return;

    std::lock_guard lock(*module.soundLock);
    settleEndedSounds();
    stream->setVolume(volumeFactor(volume));
    // A sound the mixer could not start has ended at once: without the cache it leaves no
    // entry behind, with the cache it stays rewound like any finished sound.
    if (!stream->play() && !module.soundCacheEnabled) return;
    module.soundList.push_back(SoundEntry{file, volume, std::move(*stream)});
}

bool updateSound(const std::string& file, bool setVolume, int32_t volume) {
    if (file.empty() || !ready()) return false;
    std::lock_guard lock(*module.soundLock);
    settleEndedSounds();
    SoundEntry* entry = findEntry(file);
    if (entry == nullptr) return false;
    const bool playing = entry->stream.isPlaying();
    if (!setVolume && module.soundCacheEnabled && !playing) return false;
    if (setVolume) {
        entry->volume = volume;
        entry->stream.setVolume(volumeFactor(volume));
        if (module.soundCacheEnabled && !playing) entry->stream.play();
    }
    return true;
}

bool isSoundPlaying(const std::string& file) {
    return updateSound(file, false, 0);
}

void closeSound(bool all, const std::string& file) {
    if ((!all && file.empty()) || !ready()) return;
    std::lock_guard lock(*module.soundLock);
    settleEndedSounds();
    auto& list = module.soundList;
    for (auto it = list.begin(); it != list.end();) {
        if (!all && it->file != file) {
            ++it;
            continue;
        }
        it->stream.stop();
        if (module.soundCacheEnabled) it->stream.rewind();
        if (!all) {
            if (!module.soundCacheEnabled) list.erase(it);
            break;
        }
        ++it;
    }
    if (all && !module.soundCacheEnabled) list.clear();
}

void setSoundMuted(bool mute) {
    if (!ready()) return;
    std::lock_guard lock(*module.soundLock);
    settleEndedSounds();
    module.soundMuted = mute;
    for (SoundEntry& entry : module.soundList) entry.stream.setVolume(volumeFactor(entry.volume));
}

void releaseSoundLock() {
    if (!ready()) return;
    closeSound(true, std::string());
    module.soundLock.reset();
}

size_t loadedSoundCount() {
    if (!ready()) return 0;
    std::lock_guard lock(*module.soundLock);
    settleEndedSounds();
    return module.soundList.size();
}

uint64_t soundEndReports() {
    return sound::channelEndCount();
}
