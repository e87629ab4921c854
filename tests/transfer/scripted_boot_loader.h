#pragma once
// A boot loader behind a fake D2XX table, with a fake millisecond clock. The real serial
// channel sits between it and the engine: it decodes the frames the channel writes
// through FT_Write and hands its answer frames back through FT_Read, a byte at a time,
// once the fake clock has reached each byte's arrival time. An FT_Read that finds nothing
// costs 1 ms, like the channel's real 1 ms read time-out. Writes go into a transmit queue
// at once, as into the kernel's; the boot loader has a frame only when its last byte has
// left the wire at 115200 baud 8N1, and times its answer from then. Answers come in the
// order of the frames they answer, as from a boot loader that handles one frame at a
// time. Each byte read takes its own wire time, so a flood cannot come in no time.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// What a second frame out of order is: a repeated answer, a lone byte of noise, or an
// acknowledgement that nobody asked for.
enum class Extra : std::uint8_t { eRepeat, eNoise, eStray };

struct Answer {
    Bytes wire;                // frame codes included; empty means silence
    std::uint32_t delayMs = 0; // until the first byte arrives
    std::uint32_t gapMs = 0;   // between the bytes that follow
    Bytes again;               // a second answer frame (a boot loader that answers twice)
    std::uint32_t againAfterMs = 0;  // after the last byte of the first
    // The second frame holds back no later answer: a converter that replays a buffer, or
    // a boot loader that repeats itself long after, puts it on the line between whatever
    // other frames come meanwhile.
    bool againOutOfOrder = false;
    Extra againIs = Extra::eRepeat;  // out of order only
    int againTimes = 1;              // out of order: so often, againAfterMs apart
};

Answer Ack();
Answer Nack();
Answer Silence();
Answer Raw(Bytes wire, std::uint32_t delayMs = 0, std::uint32_t gapMs = 0);

// One frame as the boot loader received it, with what the engine held at that moment.
struct ReceivedFrame {
    Bytes wire;          // frame start to frame end, as written
    Bytes packet;        // unstuffed
    int packetNumber;    // 1-based; a resend of identical bytes keeps the number
    int attempt;         // 1 for the first send of a packet
    std::uint32_t tick;  // fake clock when the frame end was written
    std::size_t unreadBytes;  // answer bytes still waiting in the channel at that moment
    std::int32_t imagePos;
    std::uint32_t blockAddress;
    std::uint32_t bytesDone;
    std::int32_t timeoutCount;
};

// Where the program stops for a while (SIGSTOP, a suspended laptop): the fake clock jumps,
// and the boot loader's answers arrive meanwhile, as they would, to wait unread.
enum class PauseAt : std::uint8_t {
    eInSend,       // after the run took its send's tick, before the frame's first byte
    eAfterSend,    // in the first read of the line after the frame was written
    eAfterAnswer,  // right after the frame end of the frame's answer was read
    eLater,        // at the first empty read `afterMs` after the frame's last byte
};

struct Pause {
    PauseAt at = PauseAt::eAfterSend;
    std::uint32_t ms = 4500;
    std::uint32_t afterMs = 0;  // eLater
};

class ScriptedBootLoader {
public:
    ScriptedBootLoader();   // installs its D2XX table and the fake clock
    ~ScriptedBootLoader();  // closes the channel and restores both

    ScriptedBootLoader(const ScriptedBootLoader&) = delete;
    ScriptedBootLoader& operator=(const ScriptedBootLoader&) = delete;

    // Decides the answer to each frame; acknowledges everything unless replaced.
    std::function<Answer(const ReceivedFrame&)> answer;
    // 0: the open succeeds; 1..7: FT_Open, FT_ResetDevice, FT_SetBaudRate,
    // FT_SetDataCharacteristics, FT_SetFlowControl, FT_SetTimeouts or FT_Purge fails.
    int failOpenStep = 0;

    void Queue(const Answer& answer);

    std::vector<ReceivedFrame> frames;
    std::vector<bool> answerRead;      // by frame: the engine read its answer's frame end
    std::vector<std::uint32_t> strays; // when each Extra::eStray went on the line
    Bytes wire;                        // every byte written, in order
    std::uint32_t now = 0x10000000;    // the fake tick
    // A converter without a transmit queue: each write returns once its byte has left the
    // wire, so the frame has left when its last write returns (and answers come as soon).
    bool writesTakeLineTime = false;
    std::vector<std::uint32_t> sleeps;
    int closeCalls = 0;
    int writeCalls = 0;
    bool open = false;

    // Pauses of the program, by the number of the frame they belong to (1 = the first
    // frame the boot loader receives, resends counted).
    std::map<int, Pause> pauses;
    std::uint32_t paused = 0;  // the clock's jumps so far, in milliseconds

    // The frames that carried packet `number`.
    std::vector<const ReceivedFrame*> FramesOf(int number) const;

private:
    friend struct FakeD2xx;
    void pauseIf(int frame, PauseAt at);
    void beforeRead();
    void emptyRead();
    bool justSent_ = false;  // no read since the last frame was written
    void wroteByte(std::uint8_t byte);
    void queueAnswer(const Answer& answer, int frame);
    void queueBytes(const Bytes& bytes, std::uint32_t firstArrival, std::uint32_t gapMs, int frame);
    bool readByte(std::uint8_t* byte);

    struct Pending {
        std::uint32_t arrival;
        std::uint8_t byte;
        bool noise = false;  // a byte of noise starts no frame that the line must finish
        int frame = -1;      // the frame it answers, by index; -1 for what nobody asked for
    };
    std::deque<Pending> pending_;
    struct Repeat {
        std::uint32_t arrival;
        Bytes bytes;
        Extra is;
        int times;
        std::uint32_t everyMs;
    };
    std::vector<Repeat> repeats_;  // out-of-order repeats, not yet on the line
    bool servingFrame_ = false;    // a frame start was read and its end not yet
    // Line time in tenths of a microsecond: when the last byte written leaves the wire,
    // and what reads and blocking writes have used below one tick.
    bool lineUsed_ = false;
    std::uint32_t lineFreeTick_ = 0;
    std::uint32_t lineFreeTenths_ = 0;  // below lineFreeTick_
    std::uint32_t usedTenthsOfUs_ = 0;
    void useLineTime();
    Bytes frame_;
    Bytes packet_;
    bool inFrame_ = false;
    bool escape_ = false;
};

// Scripted answers that depend on the packet and the attempt.
using AnswerRule = std::function<Answer(int packetNumber, int attempt)>;
std::function<Answer(const ReceivedFrame&)> ByPacket(AnswerRule rule);
