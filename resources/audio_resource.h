// Resource identifiers of the built-in audio plugin's settings dialog (its resource script and code).
#pragma once

#define IDD_AUDIO_CONFIG 11000
#define IDC_AUDIO_SWAP_CHANNELS 11002
#define IDC_AUDIO_SYNC_AUDIO 11003
#define IDC_AUDIO_VOLUME 11004
#define IDC_AUDIO_VOLUME_TEXT 11005
