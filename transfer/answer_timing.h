#pragma once
// How long the update run waits for the boot loader's answer to a packet, and how long an
// answer may still come after that.

#include <cstdint>

inline constexpr std::uint32_t AnswerTimeoutMs = 3000;
// A boot loader busy with a long flash erase may answer a little after the time-out, and
// its answer must still be counted for the send it answers.
inline constexpr std::uint32_t LateAnswerGraceMs = 1000;
// A send is owed its answer this long; an answer later than that is taken as never coming.
inline constexpr std::uint32_t AnswerWindowMs = AnswerTimeoutMs + LateAnswerGraceMs;
