// The machine's own audio output through SDL, as the built-in audio plugin opens it: the default
// playback device opens, or SDL says why not (under Wine without a sound card: no default device).
// The Windows runner's test (tests/tools/wine_run.sh) also runs it to see what the system's sound
// library prints meanwhile.
#include <SDL3/SDL.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(AudioOutput, TheDefaultPlaybackDeviceOpensOrSaysWhyNot) {
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
  const SDL_AudioSpec any{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &any);
  if (device) {
    std::printf("opened the default playback device of %s\n", SDL_GetCurrentAudioDriver());
    SDL_CloseAudioDevice(device);
  } else {
    const std::string why = SDL_GetError();
    std::printf("no default playback device (%s): %s\n", SDL_GetCurrentAudioDriver(), why.c_str());
    EXPECT_FALSE(why.empty());
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
