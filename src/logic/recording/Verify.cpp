/*
 * Repeats a request through a RequestRun and builds its Verdict. A timer of its own polls until
 * the run goes idle. Each take that ended by its rule is counted, and the first is kept while
 * later ones are compared with it until one differs. The next take then starts with the same
 * request and rule. Finish checks the sums of what recBuffer holds last and calls the callback.
 */
#include "recording/Verify.h"

#include "recording/Recorder.h"

namespace {
constexpr int kPollMs = 20;
}

VerifiedRequest::VerifiedRequest(ProgramState& state, Recorder& recorder, RequestRun& run)
    : s_(state), recorder_(recorder), run_(run) {
    timer_.setInterval(kPollMs);
    timer_.callOnTimeout([this] { poll(); });
}

bool VerifiedRequest::start(const uint8_t* request, int32_t length, StopRule rule, int32_t takes,
                            std::function<void()> ended) {
    if (active_ || takes < 1) return false;
    // Copied only once the first take runs, so a refused start leaves the previous verdict and
    // request as they were.
    if (!run_.start(request, length, rule)) return false;
    request_.assign(request, request + length);
    rule_ = rule;
    ended_ = std::move(ended);
    verdict_ = Verdict{};
    verdict_.takes = takes;
    first_.clear();
    stopped_ = false;
    active_ = true;
    timer_.start();
    return true;
}

void VerifiedRequest::stop() {
    if (!active_) return;
    stopped_ = true;
    run_.stop();
    poll();
}

void VerifiedRequest::poll() {
    if (!active_ || run_.active()) return;
    // A take stopped by hand, refused or cut by a port that went away is not made.
    if (stopped_ || !run_.endedByRule() || recorder_.portWentAway()) {
        finish();
        return;
    }
    const int32_t take = ++verdict_.made;
    const uint8_t* bytes = s_.recBuffer.data();
    const int32_t length = s_.recCount;
    if (take == 1) {
        first_.assign(bytes, bytes + length);
    } else if (verdict_.differing == 0) {
        verdict_.difference = compareTakes(first_.data(), static_cast<int32_t>(first_.size()), bytes, length);
        if (!verdict_.difference.equal()) verdict_.differing = take;
    }
    if (take == verdict_.takes) {
        finish();
        return;
    }
    if (!run_.start(request_.data(), static_cast<int32_t>(request_.size()), rule_)) finish();
}

void VerifiedRequest::finish() {
    active_ = false;
    timer_.stop();
    verdict_.sums = checkSums(s_.recBuffer.data(), s_.recCount);
    verdict_.bytes = s_.recCount;
    if (ended_) ended_();
}
