#pragma once
// The windows' "an update run is in progress" flag, held for the length of a run: input
// that arrives meanwhile is dropped by the window, and the flag falls also when the run
// throws.

class RunScope {
public:
    explicit RunScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunScope() { flag_ = false; }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    bool& flag_;
};
