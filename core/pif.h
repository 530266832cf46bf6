#pragma once
// The PIF's joybus command processing: controllers, controller paks, the cartridge EEPROM and the
// challenge exchange (owned by pif.cpp). update_pif_write and update_pif_read are declared with the
// other machine services in core/machine_hooks.h.
#include <cstdint>

// One command of PIF RAM: [transmit length, receive length (+ flags), command byte, data...].
void internal_controller_command(int32_t channel, uint8_t* command);
void internal_read_controller(int32_t channel, uint8_t* command);
void EepromCommand(uint8_t* command);
// CRC-8 (polynomial 0x85) of the 32 data bytes of a controller-pak transfer.
uint8_t mempak_crc(const uint8_t* data);
// Answers the challenge in PIF RAM bytes 48 to 62 in place (the lockout chip's response).
void pif_challenge_response(uint8_t* pif_ram);

// File images of the save media (zero where the file holds nothing yet).
inline constexpr uint32_t EEPROM_SIZE = 0x800;
inline constexpr uint32_t MEMPAK_SIZE = 0x8000;
