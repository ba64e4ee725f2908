#include "platform/beep.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace bp {

namespace {

constexpr int kSampleRate = 22050;
constexpr int16_t kAmplitude = 6000;
// A stream of bells (a file full of code 7) queues no more than this much sound.
constexpr uint32_t kMaxQueuedBytes = kSampleRate * sizeof(int16_t) * 2;

std::atomic<BeepHook> g_hook{nullptr};
std::mutex g_device_lock;
SDL_AudioDeviceID g_device = 0;
bool g_tried = false;

void close_device() {
  std::lock_guard<std::mutex> guard(g_device_lock);
  if (g_device) {
    SDL_CloseAudioDevice(g_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_device = 0;
  }
}

bool path_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Where no sound server runs and no sound card is there, asking the audio libraries costs a
// moment and fills standard error with their complaints; such a machine stays silent.
bool sound_likely() {
  if (std::getenv("SDL_AUDIODRIVER") || std::getenv("PULSE_SERVER")) return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    std::string dir = runtime;
    if (path_exists(dir + "/pulse/native") || path_exists(dir + "/pipewire-0")) return true;
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec)) {
    if (entry.path().filename().string().rfind("pcmC", 0) == 0) return true;
  }
  return false;
}

// Opened once, at the first tone; a machine without sound is asked only once.
SDL_AudioDeviceID device() {
  if (g_tried) return g_device;
  g_tried = true;
  if (!sound_likely()) return 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (!g_device) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  std::atexit(close_device);
  return g_device;
}

std::vector<int16_t> square_wave(int32_t frequency, int32_t milliseconds) {
  size_t count = static_cast<size_t>(kSampleRate) * static_cast<size_t>(milliseconds) / 1000;
  std::vector<int16_t> samples(count);
  int64_t half_period = frequency > 0 ? kSampleRate / (2 * int64_t{frequency}) : 0;
  for (size_t i = 0; i < count; ++i) {
    bool high = half_period > 0 && (static_cast<int64_t>(i) / half_period) % 2 == 0;
    samples[i] = high ? kAmplitude : static_cast<int16_t>(-kAmplitude);
  }
  return samples;
}

}  // namespace

void platform_beep(int32_t frequency, int32_t milliseconds) {
  if (BeepHook hook = g_hook.load()) {
    hook(frequency, milliseconds);
    return;
  }
  if (frequency <= 0 || milliseconds <= 0 || milliseconds > 10000) return;
  std::lock_guard<std::mutex> guard(g_device_lock);
  SDL_AudioDeviceID dev = device();
  if (!dev || SDL_GetQueuedAudioSize(dev) > kMaxQueuedBytes) return;
  std::vector<int16_t> samples = square_wave(frequency, milliseconds);
  SDL_QueueAudio(dev, samples.data(), static_cast<Uint32>(samples.size() * sizeof(int16_t)));
  SDL_PauseAudioDevice(dev, 0);  // the device opens paused, so the tone starts with its first sample
}

void platform_beep_hook_set(BeepHook hook) { g_hook.store(hook); }

}  // namespace bp
