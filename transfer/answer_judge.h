#pragma once
// What the boot loader's answers mean for the update run, in one place: the books of sends
// and answers (answer_books.h, which feed the receive decoder), and the recovery: go on,
// send the packet again, the header again, the image again, or end the run, with the
// allowances that bound each. The run reads the line and writes the frames; it tells the
// judge what it saw and does what the judge says. The rules are numbered as in
// docs/answer-matching.md, and each number stands where the rule is kept.

#include <cstdint>

#include "answer_books.h"
#include "run_failure.h"

// Time-outs in a whole run before the next one ends it [16].
inline constexpr std::int32_t MaxTimeouts = 3;
// Negative or unrecognised answers in a row to the same packet before the run gives up [16].
inline constexpr std::int32_t MaxRejects = 10;
// More answers than sends this often in one run: the line repeats or invents answers, and
// none of them can be trusted to belong to its packet [16].
inline constexpr int MaxSurplusAnswers = 16;

enum class PacketAction : std::uint8_t {
    eWait,         // nothing is decided yet: read the line again
    eEvaluate,     // the packet's answers are in: evaluate `verdict`
    eAdvance,      // accepted: on to the next packet
    eSendAgain,    // the same packet again
    eHeaderAgain,  // the header built and sent again, then the reboot [13]
    eImageAgain,   // the whole image again from its first block, then the header [15]
    eFail,         // the run ends in "Fehler"
};

struct Judgement {
    PacketAction action = PacketAction::eWait;
    AnswerVerdict verdict = AnswerVerdict::ePending;  // eEvaluate
    bool timeout = false;  // one of the run's time-outs went on it
    RunFailureKind failure = RunFailureKind::eNone;   // eFail
    bool garbled = false;        // eFail: every answer in the row was garbage, no refusal
    bool headerInDoubt = false;  // eFail: neither the header nor the reboot is known taken
    const char* log = nullptr;   // a line for the log that says why
};

// Whether the packet built last may go out.
struct SendGate {
    enum class Go : std::uint8_t {
        eNow,
        eAfterReading,  // read what the line holds into the books first [4], [17]
        eHold,          // the header waits for a quiet line: read it and ask again [10]
        eNever,         // the run ends: `failure` says why [11], [16], [20]
    } go = Go::eNow;
    Judgement failure;
};

class AnswerJudge {
public:
    // A new run, at `now`; every allowance full.
    void StartRun(std::uint32_t now);
    // A new packet was built: nothing is owed to it yet.
    void NewPacket(PacketKind kind, std::uint32_t now);

    // What the run saw on the line: a read that began at `lookedAt` and found nothing; one
    // byte read at `now`; a line purged because it would not stop sending.
    void LineEmpty(std::uint32_t lookedAt) { books_.LineEmpty(lookedAt); }
    AnswerBooks::Frame Byte(std::uint32_t now, std::uint8_t byte) { return books_.Byte(now, byte); }
    void Purged(std::uint32_t now) { books_.Purged(now); }

    // Before a send. `lineJustRead`: the run has read the line for this send already.
    [[nodiscard]] SendGate BeforeSend(std::uint32_t now, bool lineJustRead);
    // A send began at `start`, its last byte was written by `end`, `wireBytes` on the line.
    void Sent(std::uint32_t start, std::uint32_t end, std::int32_t wireBytes)
    {
        books_.Sent(start, end, wireBytes);
    }

    // While the packet waits for its answers: eEvaluate with the verdict, eSendAgain or
    // eFail after a time-out, eFail when the books give up on the line, eWait otherwise.
    // `timerExpired`: the run's answer timer says the time-out has passed; `timeouts`: the
    // run's time-outs so far.
    [[nodiscard]] Judgement Look(std::uint32_t now, bool timerExpired, std::int32_t timeouts);
    // What the run does about the packet's verdict.
    [[nodiscard]] Judgement Decide(AnswerVerdict verdict);
    // The line has gone after the reboot went out: whether what came by then accepted it.
    [[nodiscard]] bool RebootAcceptedOnClosedLine();

    // Frame starts dropped as noise in this run, for the log [9].
    [[nodiscard]] int NoiseDropped() const { return books_.NoiseDropped(); }
    // The header went again after a reboot command: the stick may have restarted [13].
    [[nodiscard]] bool HeaderWentAgain() const { return headerAgains_ > 0; }
    // Negative or unrecognised answers in a row to the packet in flight.
    [[nodiscard]] std::int32_t Rejections() const { return rejects_; }

    // The books themselves, for their own tests.
    [[nodiscard]] const AnswerBooks& Books() const { return books_; }

private:
    Judgement timedOut(std::int32_t timeouts);
    Judgement rejected(AnswerVerdict verdict);
    [[nodiscard]] bool overrun(std::uint32_t now, Judgement* failure) const;

    AnswerBooks books_;
    PacketKind kind_ = PacketKind::eData;
    std::uint32_t runStart_ = 0;
    std::int32_t rejects_ = 0;        // rejections in a row of the packet in flight
    std::int32_t refusalsInRow_ = 0;  // ... of them refusals (7) rather than garbage
    std::int32_t headerRefusals_ = 0;
    std::int32_t imageSends_ = 1;
    std::int32_t headerAgains_ = 0;   // the header sent again for a refusal in the reboot
};
