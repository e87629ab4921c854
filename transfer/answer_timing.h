#pragma once
// How long the update run waits for the boot loader's answers, and how long it waits for a
// quiet line. The numbers in brackets are the rules of docs/answer-matching.md that use them.

#include <cstdint>

inline constexpr std::uint32_t AnswerTimeoutMs = 3000;
// A boot loader busy with a long flash erase may answer a little after the time-out, and
// its answer must still be counted for the send it answers [2].
inline constexpr std::uint32_t LateAnswerGraceMs = 1000;
// A send is owed its answer this long; an answer later than that is taken as never coming [2].
inline constexpr std::uint32_t AnswerWindowMs = AnswerTimeoutMs + LateAnswerGraceMs;

// After anything unexpected, a block's answers are collected until the line has been quiet
// this long, so that an answer still on its way is counted for this block [5].
inline constexpr std::uint32_t QuietAfterUnexpectedMs = 100;
// The header and the reboot are never decided on the first answer: their answers are
// collected until the line has been quiet this long, so that a repeated answer close to
// the real one shows as the surplus it is [12].
inline constexpr std::uint32_t QuietBeforeDecisionMs = 100;
// A boot loader that repeats itself, or a converter that replays a buffer, does so within
// the answer time-out of the answer it repeats. The header goes out only once the line
// has carried no answer for this long: no block's answer can then come again, and
// whatever answers the header is the header's own [10].
inline constexpr std::uint32_t RepeatWindowMs = AnswerTimeoutMs;
// A line that keeps sending answers for this long before the header is not one whose
// answers can be matched to packets [11].
inline constexpr std::uint32_t MaxWaitBeforeHeaderMs = 4 * RepeatWindowMs;
// An answer frame is three bytes, 0.26 ms on the wire; a converter may hold part of it for
// its latency timer (16 ms from the factory). A frame start whose frame end has not come
// this long after it is noise on the line, not the start of an answer [9].
inline constexpr std::uint32_t UnfinishedFrameMs = 100;

// The run looks at the clock at least every few milliseconds (each empty read of the line
// waits 1 ms; a repaint of a window, a slow COM driver take a few dozen). A longer gap
// between two looks means that the program itself did not run (a suspended laptop, a
// debugger, an antivirus scan, a swap storm): what the line brought meanwhile waits unread,
// and its read time says nothing of when it came [17].
inline constexpr std::uint32_t ClockJumpMs = 100;
// After such a gap the line is read until it is empty before any wait is judged over; a
// line that keeps sending for this long is taken at its pace again [17].
inline constexpr std::uint32_t CatchUpMaxMs = 500;

// No run lasts longer than this, whatever the boot loader and the machine do [20]: enough
// for the whole image twice at the slowest pace the time-out lets a boot loader answer
// (almost 3 s a packet), with every allowance used, and eighty times a clean run (7.6 s).
inline constexpr std::uint32_t MaxRunMs = 20 * 60 * 1000;
