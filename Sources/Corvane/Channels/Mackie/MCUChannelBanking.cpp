// The bank window: the exclusion, the upper-row redraw wait, the slide test, the last-bank probe,
// walk legs, the walk to a track's bank and the bank command.

#include "Corvane/Channels/Mackie/MCUChannel.hpp"

#include "Corvane/Channels/Envelope.hpp"

#include <algorithm>
#include <limits>

namespace corvane {
namespace {

using F = MCUProtocol::ButtonFunction;

// A row as characters (UTF-8 code points), so a cell is seven display positions.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0x41 is one byte, 0xC3 two, 0xE2 three, 0xF0
        // four. A stray continuation byte falls through to one, so the loop still advances on
        // malformed text.
        std::size_t n = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 1;
        // A sequence cut off at the end of the text is taken as short as it is, which keeps i from
        // passing the end.
        n = std::min(n, text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Anything but bankRight maps to bankRight, so callers should pass one of the two bank buttons.
F opposite(F button) {
    return button == F::bankRight ? F::bankLeft : F::bankRight;
}

// The zero case has to be tested first, since 0 moved and 0 walked back would otherwise match the
// equality below and claim steps were undone.
std::string walkBackSentence(std::int64_t moved, std::int64_t walkedBack) {
    if (moved == 0)
        return "No bank step moved, so there was nothing to walk back.";
    if (moved == walkedBack)
        return "The " + std::to_string(moved) + " bank step(s) that moved were walked back.";
    return "Walking back, " + std::to_string(walkedBack) + " of " + std::to_string(moved) +
           " step(s) moved, so the MCU window may not be where it was; bank_bookkeeping_after is the bank "
           "the verified "
           "steps reached.";
}

} // namespace

// Cuts a row into eight cells of seven characters, one per strip. The padding stays in the cells,
// so comparing two cells compares spaces too.
std::vector<std::string> MCUChannel::lcdCells(const std::string& row) {
    auto chars = characters(row);
    // Short rows are padded and long ones cut. The loops below read up to index 7 * 7 + 6 = 55, so
    // the width must be at least 56.
    chars.resize(MCUProtocol::displayRowWidth, " ");
    std::vector<std::string> cells(8);
    for (int k = 0; k < 8; ++k)
        for (int c = 0; c < 7; ++c)
            cells[static_cast<std::size_t>(k)] += chars[static_cast<std::size_t>(k * 7 + c)];
    return cells;
}

// Tells whether the new row could be the old one shifted by one to seven strips instead of a full
// eight. A true result is a suspicion, not proof: equal or blank names at the edges also match,
// which is why a step to the right is followed by a probe.
bool MCUChannel::mayBeSlidWindow(const std::string& before, const std::string& after, bool towardRight) {
    // A row of more than 56 characters doesn't map onto eight cells, so the cautious answer is
    // given.
    if (characters(before).size() > 56 || characters(after).size() > 56)
        return true;
    const auto oldCells = lcdCells(before);
    const auto newCells = lcdCells(after);
    // With 20 tracks, a press right from tracks 9-16 may show 13-20. At s = 4 the new cells 0..3
    // equal the old cells 4..7, so the slide is found. At s = 7 a single matching cell is enough.
    for (int s = 1; s <= 7; ++s) {
        bool all = true;
        for (int k = 0; k <= 7 - s && all; ++k) {
            // Moving right, old cell k + s lands on new cell k; moving left, old cell k lands on
            // new cell k + s.
            const auto& n = newCells[static_cast<std::size_t>(towardRight ? k : k + s)];
            const auto& o = oldCells[static_cast<std::size_t>(towardRight ? k + s : k)];
            all = n == o;
        }
        if (all)
            return true;
    }
    return false;
}

// Runs the body once every earlier ticket has been served. It must not be nested: an inner call
// would wait for a ticket that is served only after the outer body returns.
ChannelResult MCUChannel::withBankExclusion(const std::function<ChannelResult()>& body) {
    std::uint64_t ticket;
    {
        std::unique_lock guard(bankMutex_);
        ticket = nextTicket_++;
        bankTurn_.wait(guard, [&] { return servingTicket_ == ticket; });
    }
    // Released by destructor, so a body that throws still passes the turn on and doesn't block
    // later tickets.
    struct Release {
        MCUChannel* self;
        ~Release() {
            {
                std::lock_guard guard(self->bankMutex_);
                ++self->servingTicket_;
            }
            // Each waiter waits for its own ticket number, so all are woken; waking just one could
            // pick a thread whose turn it isn't.
            self->bankTurn_.notify_all();
        }
    } release{this};
    return body();
}

// Presses a bank button once and polls the upper row until it has been rewritten and then stayed
// the same for one poll. Reports what was seen and moves windowBank_ if the window moved;
// currentBank_ is left to the caller.
MCUChannel::UpperRowRedraw MCUChannel::awaitUpperRowRedraw(F button) {
    settleBeforeRead();
    // The baseline has to be read before the press, because every later judgement compares
    // sequence and row against it.
    const auto before = runtime_.surface->upperRow();
    const int delta = button == F::bankRight ? 1 : -1;
    // Until the redraw shows whether the window moved, strip feedback could belong to either bank:
    // it waits, and is placed on the bank the press left the surface on.
    const int windowBefore = windowBank_->load();
    // Starts as "not moved", so if the wait ends early the held messages go to the old bank.
    int windowAfter = windowBefore;
    parser_->holdStripMessages();
    struct PlaceHeld {
        MCUFeedbackParser& parser;
        // A reference, so the destructor uses the value windowAfter has at scope exit, not the one
        // it had when the guard was built. windowAfter is declared first and therefore outlives
        // the guard.
        const int& bank;
        ~PlaceHeld() { parser.placeHeldStripMessages(bank); }
    } placeHeld{*parser_, windowAfter};
    pressButton(button, 0);
    // A 500 ms timeout gives 20 polls of 25 ms. Quiescence takes two polls, one to see the new
    // sequence and one to see it repeated.
    const int polls = std::max(1, echoTimeoutMs() / 25);
    UpperRowRedraw out;
    out.rowBefore = before.row;
    std::uint64_t lastSequence = before.sequence;
    std::string lastRow = before.row;
    for (int i = 0; i < polls; ++i) {
        runtime_.sleep(std::chrono::milliseconds(25));
        settleBeforeRead();
        const auto now = runtime_.surface->upperRow();
        // Both tests are needed: without the first, a row Logic has not touched yet would count as
        // settled on the first poll.
        if (now.sequence > before.sequence && now.sequence == lastSequence) {
            out.quiescent = true;
            break;
        }
        // Logic may rewrite the row in several pieces, so the newest version is kept and the wait
        // for a repeat starts over.
        if (now.sequence > before.sequence) {
            lastSequence = now.sequence;
            lastRow = now.row;
        }
    }
    out.finalRow = lastRow;
    out.finalSequence = lastSequence;
    // lastSequence starts at the baseline and only takes greater values, so the subtraction can't
    // wrap. The conversion to a signed count saturates.
    const std::uint64_t writes = lastSequence - before.sequence;
    out.writesObserved = writes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                             ? std::numeric_limits<std::int64_t>::max()
                             : static_cast<std::int64_t>(writes);
    // A redraw can carry the same text, so writes and change are reported apart: writes without
    // change is how the end of the mixer looks.
    out.unchanged = out.finalRow == before.row;
    // Banks run 0..31, matching tracks 0..255 in eights. An unsettled or identical redraw leaves
    // the bank as it was.
    if (out.moved())
        windowAfter = std::clamp(windowBefore + delta, 0, 31);
    // Stored before the guard releases the held messages, so new and held strip feedback are
    // placed on the same bank.
    windowBank_->store(windowAfter);
    return out;
}

// Settles whether a suspicious step right was a full bank, given the row it left on the display.
// It presses right again: the same row means the last bank; a different row is followed by a press
// left, which must bring the given row back. Each press adds one entry to windows, so callers use
// its size as the press count.
MCUChannel::BankProbe MCUChannel::probeLastBank(const std::string& row) {
    BankProbe probe;
    auto one = awaitUpperRowRedraw(F::bankRight);
    probe.windows.push_back(one.finalRow);
    probe.writes = one.writesObserved;
    // With no write seen, the outcome stays unresolved and the window is taken as not moved.
    if (one.writesObserved == 0)
        return probe;
    if (one.quiescent && one.finalRow == row) {
        probe.outcome = BankProbeOutcome::lastBank;
        return probe;
    }
    // The row never settled, or did not change from what it held before this press. The last row
    // seen decides whether the extra press counts as a move still to be undone.
    if (!(one.quiescent && one.finalRow != one.rowBefore)) {
        probe.netWindowMoves = one.finalRow != row ? 1 : 0;
        return probe;
    }
    auto two = awaitUpperRowRedraw(F::bankLeft);
    probe.windows.push_back(two.finalRow);
    // The press right moved the window and the press left showed no effect, so one move to the
    // right remains.
    if (two.writesObserved == 0) {
        probe.netWindowMoves = 1;
        return probe;
    }
    probe.writes = one.writesObserved + two.writesObserved;
    // Right and left cancel out, so the window is back on the probed row and netWindowMoves stays
    // 0.
    if (two.quiescent && two.finalRow == row) {
        probe.outcome = BankProbeOutcome::fullBank;
        return probe;
    }
    // If the row is still the one from the press right, that move was not undone. Any other row is
    // counted as no net move, though the outcome stays unresolved.
    probe.netWindowMoves = two.finalRow == one.finalRow ? 1 : 0;
    return probe;
}

// Presses up to count times and stops at the first step that can't be shown to be a full bank. A
// doubtful step sets shortStepMoved and is left out of banksMoved, so banksMoved == count means
// every step was proved.
MCUChannel::BankWalkLeg MCUChannel::walkBankLeg(F button, std::int64_t count, bool disambiguate) {
    BankWalkLeg leg;
    for (std::int64_t step = 0; step < count; ++step) {
        auto redraw = awaitUpperRowRedraw(button);
        leg.pressesSent += 1;
        leg.stepWindows.push_back(redraw.finalRow);
        if (!redraw.moved())
            break;
        if (disambiguate && mayBeSlidWindow(redraw.rowBefore, redraw.finalRow, button == F::bankRight)) {
            if (button == F::bankRight) {
                auto probe = probeLastBank(redraw.finalRow);
                // Probe presses and rows go into the evidence too, so pressesSent can exceed count
                // even on a successful leg.
                leg.pressesSent += static_cast<std::int64_t>(probe.windows.size());
                leg.stepWindows.insert(leg.stepWindows.end(), probe.windows.begin(), probe.windows.end());
                if (probe.outcome == BankProbeOutcome::fullBank) {
                    leg.banksMoved += 1;
                    leg.stepsDisambiguated += 1;
                    continue;
                }
                // Both remaining outcomes end the leg. The doubtful step did redraw to a new row,
                // so it is recorded as a move that has to be walked back.
                leg.shortStepMoved = true;
                leg.probeUnresolved = probe.outcome == BankProbeOutcome::unresolved;
                leg.lastBankProbe = probe.outcome == BankProbeOutcome::lastBank;
                leg.probeWindowMoves = probe.netWindowMoves;
                break;
            }
            // Toward the left no probe is sent, so the doubt stays and the leg ends here.
            leg.shortStepMoved = true;
            break;
        }
        leg.banksMoved += 1;
    }
    return leg;
}

// Undoes earlier moves without the slide test: any settled, changed redraw counts as one step
// back. The walk ends early at the first press that doesn't move.
MCUChannel::BankWalkLeg MCUChannel::walkBankBack(F button, std::int64_t count) {
    BankWalkLeg leg;
    for (std::int64_t step = 0; step < count; ++step) {
        auto redraw = awaitUpperRowRedraw(button);
        leg.pressesSent += 1;
        leg.stepWindows.push_back(redraw.finalRow);
        if (!redraw.moved())
            break;
        leg.banksMoved += 1;
    }
    return leg;
}

// Brings currentBank_ in line with what the walk and the walk back did. sign is 1 for a walk to
// the right and -1 to the left; movesMade holds the proved steps without the short one.
void MCUChannel::walkBookkeeping(int sign, std::int64_t movesMade, const BankWalkLeg& walk,
                                 const BankWalkLeg& back) {
    std::lock_guard guard(mutex_);
    if (walk.shortStepMoved && back.banksMoved == 0)
        windowOffsetUnaligned_ = true;
    // One proved step, one short step and one step back give 1 + 1 + 0 - 1 = 1, so a walk right
    // from bank 0 is booked at bank 1.
    const std::int64_t net =
        movesMade + (walk.shortStepMoved ? 1 : 0) + walk.probeWindowMoves - back.banksMoved;
    currentBank_ = static_cast<int>(std::clamp<std::int64_t>(currentBank_ + sign * net, 0, 31));
    // Replaces the per-press tracking with the booked bank, so strip feedback and the next walk
    // start from the same number.
    windowBank_->store(currentBank_);
}

// Builds the walk's evidence. Call it after walkBookkeeping, because bank_bookkeeping_after and
// bank_window_unaligned are read from the current state.
nlohmann::json MCUChannel::bankWalkEvidence(std::int64_t requested, const BankWalkLeg& walk,
                                            const BankWalkLeg& back) {
    const auto state = bankState();
    std::vector<std::string> windows = walk.stepWindows;
    windows.insert(windows.end(), back.stepWindows.begin(), back.stepWindows.end());
    // The short step and leftover probe moves count here, so bank_restored is true only if those
    // were walked back too. It is also true when nothing moved.
    const std::int64_t moved = walk.banksMoved + (walk.shortStepMoved ? 1 : 0) + walk.probeWindowMoves;
    return nlohmann::json{{"bank_presses_sent", walk.pressesSent + back.pressesSent},
                          {"banks_moved", walk.banksMoved},
                          {"banks_requested", requested},
                          {"bank_restored", moved == back.banksMoved},
                          {"bank_step_short_of_eight", walk.shortStepMoved},
                          {"bank_steps_disambiguated", walk.stepsDisambiguated},
                          {"bank_probe_unresolved", walk.probeUnresolved},
                          {"bank_window_unaligned", state.windowOffsetUnaligned},
                          {"step_windows", windows},
                          {"bank_bookkeeping_after", state.currentBank}};
}

// Reports a walk that ended before the strip action ran, hence write_attempted is false even when
// bank presses were sent.
ChannelResult MCUChannel::bankWalkFailure(const std::string& operation, std::int64_t track, int strip,
                                          std::int64_t requested, const BankWalkLeg& walk,
                                          const BankWalkLeg& back, const std::string& reason) {
    auto evidence = bankWalkEvidence(requested, walk, back);
    evidence["write_attempted"] = false;
    evidence["operation"] = operation;
    evidence["channel"] = "MCU";
    evidence["track"] = track;
    evidence["readback_source"] = "mcu_lcd_upper_row";
    evidence.update(connectionEvidence(runtime_.surface->now()));
    const std::int64_t moved = walk.banksMoved + (walk.shortStepMoved ? 1 : 0) + walk.probeWindowMoves;
    const std::string hint = operation + ": strip " + std::to_string(strip) + " was not pressed for track " +
                             std::to_string(track) + ": " + reason + ". " +
                             walkBackSentence(moved, back.banksMoved) + " Another channel may still do it.";
    return ChannelResult::error(envelope::failure("bank_walk_unverified", hint, evidence));
}

ChannelResult MCUChannel::withTrackBankExclusive(std::int64_t track, const std::string& operation,
                                                 const StripAction& action) {
    // Checked before a ticket is taken, so a bad track number doesn't wait behind a running walk.
    if (track < 0 || track > 255)
        return ChannelResult::error("MCU bank target track " + std::to_string(track) +
                                    " out of range (0..255)");
    return withBankExclusion([&] { return withTrackBank(track, operation, action); });
}

// Walks to the track's bank, runs the action on its strip and walks back. It takes no ticket
// itself, so the caller must already hold the bank exclusion; code inside such a body calls this
// one and not withTrackBankExclusive.
ChannelResult MCUChannel::withTrackBank(std::int64_t track, const std::string& operation,
                                        const StripAction& action) {
    if (track < 0 || track > 255)
        return ChannelResult::error("MCU bank target track " + std::to_string(track) +
                                    " out of range (0..255)");
    // Track 19 gives bank 2, strip 3; from bank 0 that takes two presses right.
    const int targetBank = static_cast<int>(track / 8);
    const int strip = static_cast<int>(track % 8);
    const auto state = bankState();
    const std::int64_t steps = std::abs(targetBank - state.currentBank);
    if (state.windowOffsetUnaligned && state.currentBank != 0)
        return bankWalkFailure(
            operation, track, strip, steps, {}, {},
            "an earlier bank move left the MCU window where Logic stopped the last bank at the "
            "last strip, so its offset is not a multiple of eight and no strip index names a known "
            "track; nothing was sent. Move the bank left to its end with mixer.bank (the step that "
            "redraws unchanged) to clear this");
    // No press is needed here, so the action's result is returned without walk evidence.
    if (targetBank == state.currentBank)
        return action(strip);
    // Sequence 0 means the row was never written, so there is no baseline for a redraw and the
    // walk would be blind.
    if (runtime_.surface->upperRow().sequence == 0)
        return bankWalkFailure(
            operation, track, strip, steps, {}, {},
            "the MCU LCD upper row has never been received on this server, so no bank step could "
            "be verified and no bank press was sent");
    const F button = state.currentBank < targetBank ? F::bankRight : F::bankLeft;
    const int sign = button == F::bankRight ? 1 : -1;
    auto walk = walkBankLeg(button, steps, true);
    // The action runs only if every step was proved; a short step ends the leg before this count
    // is reached.
    if (walk.banksMoved == steps) {
        auto result = action(strip);
        auto back = walkBankBack(opposite(button), steps);
        walkBookkeeping(sign, steps, walk, back);
        // The walk back and bookkeeping are already done, so a failed action leaves the window
        // handled like a successful one.
        if (!result.isSuccess())
            return result;
        return ChannelResult::success(
            envelope::mergeFields(result.text, bankWalkEvidence(steps, walk, back)));
    }
    // Everything that moved has to be undone, proved or not. If the second of two steps turns out
    // to hit the last bank, banksMoved is 1 and the short step adds 1, so two presses go back and
    // the bookkeeping nets 1 + 1 - 2 = 0.
    const std::int64_t moves = walk.banksMoved + (walk.shortStepMoved ? 1 : 0) + walk.probeWindowMoves;
    BankWalkLeg back;
    if (moves > 0)
        back = walkBankBack(opposite(button), moves);
    // Must come before bankWalkFailure, which reads the updated bookkeeping for its evidence.
    walkBookkeeping(sign, walk.banksMoved, walk, back);
    std::string reason = "bank step " + std::to_string(walk.banksMoved + 1) + " of " + std::to_string(steps) +
                         " toward track " + std::to_string(track) + "'s bank ";
    if (walk.probeUnresolved || walk.shortStepMoved) {
        reason += "redrew the MCU LCD upper row, but the new row may be the old one slid by fewer than eight "
                  "strips: "
                  "Logic stops the last bank at the last strip, so strip " +
                  std::to_string(strip) + " could name an earlier track";
        if (walk.probeUnresolved)
            reason += "; the probe that settles it (one more Bank Right, then a Bank Left back to the same "
                      "row) did "
                      "not read back as either answer";
        if (button == F::bankRight && walk.lastBankProbe)
            reason += "; one more Bank Right redrew the same row, so this is Logic's last bank";
        if (button == F::bankLeft)
            reason += "; no probe is sent toward the left, so the step could not be settled";
    } else {
        reason += "produced no quiescent redraw of the MCU LCD upper row to a different row, so Logic cannot "
                  "be shown "
                  "to be on the bank the strip index would name (two presses sent back to back were measured "
                  "moving "
                  "Logic 12.3 one bank)";
    }
    return bankWalkFailure(operation, track, strip, steps, walk, back, reason);
}

// MARK: - The bank command

ChannelResult MCUChannel::bankCommand(const ChannelParams& params) {
    const std::string op = "mixer.bank";
    auto param = [&](const char* key) -> std::optional<std::string> {
        auto it = params.find(key);
        return it == params.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    std::string direction;
    std::int64_t count = 1;
    // Parameters are checked before the exclusion is taken, so invalid input sends nothing and
    // waits for no one.
    try {
        direction = requireDirection(param("direction"), op);
        count = optionalCount(param("count"), op);
    } catch (const ValidationFailure& failure) {
        return ChannelResult::error(
            envelope::failure("invalid_params", failure.hint,
                              nlohmann::json{{"operation", op},
                                             {"channel", "MCU"},
                                             {"bank_presses_sent", 0},
                                             {"banks_moved", 0},
                                             {"step_windows", nlohmann::json::array()}}));
    }
    const F button = direction == "right" ? F::bankRight : F::bankLeft;
    const int sign = direction == "right" ? 1 : -1;
    // One turn covers the whole command, so no track walk can press bank buttons between its
    // steps.
    return withBankExclusion([&]() -> ChannelResult {
        nlohmann::json evidence{{"operation", op},
                                {"channel", "MCU"},
                                {"direction", direction},
                                {"bank_bookkeeping_before", bankState().currentBank}};
        // Feedback already received is applied first, so the row below isn't older than what Logic
        // has sent.
        settleBeforeRead();
        const auto first = runtime_.surface->upperRow();
        if (first.sequence == 0) {
            evidence["write_attempted"] = false;
            evidence["bank_presses_sent"] = 0;
            evidence["banks_moved"] = 0;
            evidence["banks_requested"] = count;
            evidence["step_windows"] = nlohmann::json::array();
            evidence["verify_source"] = "mcu_lcd_upper_row";
            evidence.update(connectionEvidence(runtime_.surface->now()));
            return ChannelResult::error(
                envelope::failure("readback_unavailable",
                                  op + " sent nothing: the MCU LCD upper row has never been received on this "
                                       "server, so there is no "
                                       "bank window to compare a move against. Install the Mackie Control "
                                       "surface with both ports bound "
                                       "to Corvane-MCU-Internal (logic_system setup_control_surface), "
                                       "confirm logic://mcu/state shows "
                                       "display.upperRow, then retry.",
                                  evidence));
        }
        evidence["window_before"] = first.row;
        enum class Ending { allMoved, identicalRedraw, noQuiescentRedraw } ending = Ending::noQuiescentRedraw;
        std::int64_t presses = 0, banksMoved = 0, disambiguated = 0, writesTotal = 0;
        bool probeUnresolved = false;
        int probeWindowMoves = 0;
        std::vector<std::string> windows;
        std::string windowAfter = first.row;
        // Each pass either ends the loop or adds one to banksMoved. The tests compare for equality
        // after adding, so count must be at least 1.
        while (true) {
            auto redraw = awaitUpperRowRedraw(button);
            presses += 1;
            writesTotal += redraw.writesObserved;
            windows.push_back(redraw.finalRow);
            windowAfter = redraw.finalRow;
            // Without a settled redraw the step isn't counted, and pressing on would lose track of
            // the window.
            if (redraw.writesObserved == 0 || !redraw.quiescent) {
                ending = Ending::noQuiescentRedraw;
                break;
            }
            if (redraw.unchanged) {
                ending = Ending::identicalRedraw;
                break;
            }
            if (mayBeSlidWindow(redraw.rowBefore, redraw.finalRow, button == F::bankRight)) {
                if (button == F::bankRight) {
                    auto probe = probeLastBank(redraw.finalRow);
                    presses += static_cast<std::int64_t>(probe.windows.size());
                    writesTotal += probe.writes;
                    windows.insert(windows.end(), probe.windows.begin(), probe.windows.end());
                    // The probe records at least one row before it returns, so back() is valid.
                    // After a full-bank outcome this is the row the step itself had reached.
                    windowAfter = probe.windows.back();
                    if (probe.outcome == BankProbeOutcome::fullBank) {
                        banksMoved += 1;
                        disambiguated += 1;
                        if (banksMoved == count) {
                            ending = Ending::allMoved;
                            break;
                        }
                        continue;
                    }
                    {
                        std::lock_guard guard(mutex_);
                        // The mutex covers only this flag and is released before the next press,
                        // which sleeps and reads the surface.
                        windowOffsetUnaligned_ = true;
                    }
                    // The short step counts as a moved bank here, unlike in walkBankLeg, which
                    // keeps it apart.
                    banksMoved += 1;
                    if (probe.outcome == BankProbeOutcome::lastBank) {
                        // If the second of three banks turns out to be the last, 2 < 3 reports the
                        // end of the mixer. If it was the last one asked for, the request counts
                        // as done.
                        ending = banksMoved < count ? Ending::identicalRedraw : Ending::allMoved;
                    } else {
                        probeWindowMoves = probe.netWindowMoves;
                        probeUnresolved = true;
                        ending = Ending::noQuiescentRedraw;
                    }
                    break;
                }
                // A doubtful step left only sets the flag, and the walk goes on, unlike
                // walkBankLeg. The guard ends with this block, before the next press.
                std::lock_guard guard(mutex_);
                windowOffsetUnaligned_ = true;
            }
            banksMoved += 1;
            if (banksMoved == count) {
                ending = Ending::allMoved;
                break;
            }
        }
        evidence["bank_presses_sent"] = presses;
        evidence["banks_moved"] = banksMoved;
        evidence["bank_steps_disambiguated"] = disambiguated;
        evidence["bank_probe_unresolved"] = probeUnresolved;
        evidence["banks_requested"] = count;
        evidence["step_windows"] = windows;
        evidence["upper_row_writes_observed"] = writesTotal;
        evidence["window_after"] = windowAfter;
        evidence.update(connectionEvidence(runtime_.surface->now()));
        {
            std::lock_guard guard(mutex_);
            // A probe press that was not undone changes the booked bank, but is left out of the
            // reported banks_moved.
            const std::int64_t moved = banksMoved + probeWindowMoves;
            if (moved >= 1)
                currentBank_ = static_cast<int>(std::clamp<std::int64_t>(currentBank_ + moved * sign, 0, 31));
            windowBank_->store(currentBank_);
            evidence["bank_bookkeeping_after"] = currentBank_;
            // Runs after the bank update above. From an unaligned bank 1, a request for two banks
            // left moves to 0 and then redraws unchanged, which clears the flag. A request for one
            // ends as allMoved and leaves the flag set.
            if (ending == Ending::identicalRedraw && sign == -1 && currentBank_ == 0)
                windowOffsetUnaligned_ = false;
        }
        // Tested before the endings: an unresolved probe also carries noQuiescentRedraw and would
        // otherwise be reported as an echo timeout.
        if (probeUnresolved) {
            evidence["readback_source"] = "mcu_lcd_upper_row";
            evidence["surface_limitation"] = "bank step " + std::to_string(banksMoved) +
                                             " redrew the LCD upper row to one that may be the old row slid "
                                             "by fewer than eight strips, and the "
                                             "probe that settles it (one more Bank Right, then a Bank Left "
                                             "back to the same row) did not read back "
                                             "as either answer; the walk stopped there and strip-relative "
                                             "writes refuse until the bank is walked "
                                             "left to its end";
            return ChannelResult::success(envelope::unverified("readback_mismatch", evidence));
        }
        if (ending == Ending::allMoved) {
            evidence["verify_source"] = "mcu_lcd_upper_row";
            evidence["strips"] = lcdCells(windowAfter);
            return ChannelResult::success(envelope::verified(evidence));
        }
        // With no bank moved, an identical redraw may be the end of the mixer or matching names,
        // so the result is neither verified nor an error.
        if (ending == Ending::identicalRedraw && banksMoved == 0) {
            evidence["verify_source"] = "mcu_lcd_upper_row";
            evidence["surface_limitation"] = "the LCD upper row redrew with the same six-character names it "
                                             "held before the press; an identical "
                                             "redraw cannot confirm a bank move (bank 0 pressed left, the "
                                             "last bank pressed right, or eight "
                                             "neighbours whose truncated names coincide)";
            return ChannelResult::success(envelope::unverified("noop_unobservable", evidence));
        }
        if (ending == Ending::identicalRedraw) {
            evidence["verify_source"] = "mcu_lcd_upper_row";
            evidence["surface_limitation"] = "the LCD upper row moved " + std::to_string(banksMoved) +
                                             " of " + std::to_string(count) +
                                             " requested banks, then redrew unchanged on the next press; an "
                                             "identical redraw is what the end of "
                                             "the mixer in that direction looks like (or eight neighbours "
                                             "whose truncated names coincide), so no "
                                             "further press was sent";
            return ChannelResult::success(envelope::unverified("readback_mismatch", evidence));
        }
        // What remains is a press whose redraw never came or never settled. The press was sent, so
        // this is an unverified success, not an error.
        evidence["readback_source"] = "mcu_lcd_upper_row";
        evidence["row_quiescent"] = false;
        return ChannelResult::success(
            envelope::unverified("echo_timeout_" + std::to_string(echoTimeoutMs()) + "ms", evidence));
    });
}

} // namespace corvane
