#pragma once
// The record being compiled (the decoder's current record).
struct CoreInstrRecord;
extern CoreInstrRecord* decode_record;
