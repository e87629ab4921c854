#pragma once
// The record the fake stick library fills in for its stick, as the maker's library does; the
// tests check that it arrives whole.
#define FAKE_STICK_TEXT "KORVA-001S1234567890 FW-0111"
