// The tone through SDL's audio, played only once a window has loaded SDL2.
#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/beep.h"
#include "platform/process.h"
#include "platform/sdl_load.h"

namespace bp {

namespace {

constexpr int kSampleRate = 22050;
constexpr int16_t kAmplitude = 6000;
// A stream of bells (a file full of code 7) queues no more than this much sound.
constexpr uint32_t kMaxQueuedBytes = kSampleRate * sizeof(int16_t) * 2;

std::mutex g_device_lock;
SDL_AudioDeviceID g_device = 0;
bool g_tried = false;

void close_device() {
  std::lock_guard<std::mutex> guard(g_device_lock);
  if (g_device) {
    sdl().SDL_CloseAudioDevice(g_device);
    sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_device = 0;
  }
}

bool path_exists(const char* directory, const char* name) {
  char path[PATH_MAX];
  int n = std::snprintf(path, sizeof path, "%s/%s", directory, name);
  struct stat status;
  return n > 0 && static_cast<size_t>(n) < sizeof path && ::stat(path, &status) == 0;
}

bool sound_card_present() {
  DIR* dir = ::opendir("/dev/snd");
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, "pcmC", 4) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Where no sound server runs and no sound card is there, asking the audio libraries costs a
// moment and fills standard error with their complaints; such a machine stays silent.
bool sound_likely() {
  if (process_setting("SDL_AUDIODRIVER") || process_setting("PULSE_SERVER")) return true;
  if (const char* runtime = process_setting("XDG_RUNTIME_DIR")) {
    if (path_exists(runtime, "pulse/native") || path_exists(runtime, "pipewire-0")) return true;
  }
  return sound_card_present();
}

// Opened once, at the first tone; a machine without sound is asked only once.
SDL_AudioDeviceID device() {
  if (g_tried) return g_device;
  g_tried = true;
  if (!sound_likely()) return 0;
  if (sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  g_device = sdl().SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (!g_device) {
    sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  std::atexit(close_device);
  return g_device;
}

// One buffer of samples, allocated without throwing: null when memory runs out (no tone then).
std::unique_ptr<int16_t[]> square_wave(int32_t frequency, size_t count) {
  std::unique_ptr<int16_t[]> samples(new (std::nothrow) int16_t[count]);
  if (!samples) return nullptr;
  int64_t half_period = frequency > 0 ? kSampleRate / (2 * int64_t{frequency}) : 0;
  for (size_t i = 0; i < count; ++i) {
    bool high = half_period > 0 && (static_cast<int64_t>(i) / half_period) % 2 == 0;
    samples[i] = high ? kAmplitude : static_cast<int16_t>(-kAmplitude);
  }
  return samples;
}

}  // namespace

void sdl_beep(int32_t frequency, int32_t milliseconds) {
  if (!sdl_loaded()) return;
  if (frequency <= 0 || milliseconds <= 0 || milliseconds > 10000) return;
  std::lock_guard<std::mutex> guard(g_device_lock);
  SDL_AudioDeviceID dev = device();
  if (!dev || sdl().SDL_GetQueuedAudioSize(dev) > kMaxQueuedBytes) return;
  size_t count = static_cast<size_t>(kSampleRate) * static_cast<size_t>(milliseconds) / 1000;
  std::unique_ptr<int16_t[]> samples = square_wave(frequency, count);
  if (!samples) return;
  sdl().SDL_QueueAudio(dev, samples.get(), static_cast<Uint32>(count * sizeof(int16_t)));
  sdl().SDL_PauseAudioDevice(dev, 0);  // the device opens paused, so the tone starts with its first sample
}

}  // namespace bp
