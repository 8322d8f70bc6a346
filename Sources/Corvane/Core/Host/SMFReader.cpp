/*
 * Reads a Standard MIDI File into a Document and can cut a file down to the tracks of one named
 * instrument. parse checks the header, then gives the body of each track chunk to its own
 * TrackParser. The parsers append notes, tempo changes and time signatures to one shared
 * TrackEvents, while instrument names and flags stay on the FileTrack being read. extractTrack
 * always parses first, then uses those names and flags to choose tracks and joins their original
 * bytes, so no event is encoded again. The first error ends the work and is returned in place of a
 * result.
 */
#include "Corvane/Core/Host/SMFReader.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <utility>

namespace corvane::SMFReader {

namespace {

using Case = ReaderError::Case;

// Every read goes through one cursor, and every declared length is checked against what is left before
// anything is skipped or copied: a file's counts never decide how much memory is taken.
class Cursor {
  public:
    explicit Cursor(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t position() const { return position_; }
    // Cannot wrap below zero, because read and next never move position_ past the end.
    std::size_t remaining() const { return data_.size() - position_; }
    bool atEnd() const { return position_ == data_.size(); }

    // Moves the cursor only on success. The span returned is a view into the caller's bytes, not a
    // copy, and a count of zero gives an empty span even at the end.
    std::expected<std::span<const std::uint8_t>, ReaderError> read(std::int64_t count) {
        if (count < 0)
            return std::unexpected(ReaderError::of(Case::malformedEvent));
        // Compared with what is left rather than by adding to position_, so a huge count cannot
        // overflow the test.
        if (static_cast<std::uint64_t>(count) > remaining())
            return std::unexpected(ReaderError::of(Case::truncatedEvent));
        auto bytes = data_.subspan(position_, static_cast<std::size_t>(count));
        position_ += static_cast<std::size_t>(count);
        return bytes;
    }

    // Shifts each byte in from the right: 0x01 0xE0 becomes 1 * 256 + 224 = 480. Callers ask for 2
    // or 4 bytes; more than 8 would push the first ones out of the result.
    std::expected<std::uint64_t, ReaderError> readBigEndian(int count) {
        auto bytes = read(count);
        if (!bytes)
            return std::unexpected(bytes.error());
        std::uint64_t value = 0;
        for (auto byte : *bytes)
            value = (value << 8) | byte;
        return value;
    }

    std::optional<std::uint8_t> next() {
        if (atEnd())
            return std::nullopt;
        return data_[position_++];
    }

    // Lets TrackParser::run choose a branch while leaving the byte for channelEvent to consume.
    std::optional<std::uint8_t> peek() const {
        if (atEnd())
            return std::nullopt;
        return data_[position_];
    }

    /// At most four bytes, seven bits each, most significant first.
    std::expected<std::int64_t, ReaderError> readVariableLength() {
        // For example, 0x81 0x48 gives (1 << 7) | 72 = 200. Four bytes hold 28 bits, so the result
        // lies between 0 and 268435455 and is never negative.
        std::int64_t value = 0;
        for (int i = 0; i < 4; ++i) {
            auto byte = next();
            if (!byte)
                return std::unexpected(ReaderError::of(Case::malformedEvent));
            value = (value << 7) | (*byte & 0x7F);
            if ((*byte & 0x80) == 0)
                return value;
        }
        // Reached when the fourth byte still has its continuation bit set. Input that ends inside
        // the number is reported as malformedEvent instead.
        return std::unexpected(ReaderError::of(Case::malformedVLQ));
    }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
};

// The defaulted ordering compares pitch, then channel, and is what lets this type be a std::map
// key.
struct NoteKey {
    std::uint8_t pitch = 0;
    std::int64_t channel = 1;
    auto operator<=>(const NoteKey&) const = default;
};

// A note-on still waiting for its note-off; the finished TickNote needs both values, but is
// written only when the note ends.
struct ActiveNote {
    std::int64_t tick = 0;
    std::uint8_t velocity = 0;
};

// Filled by all tracks of a file in turn, so entries from a later track follow those of an earlier
// one whatever their ticks.
struct TrackEvents {
    std::vector<TickNote> notes;
    std::vector<TempoChange> tempoChanges;
    std::vector<TimeSignatureChange> timeSignatures;
};

// Parses one track body, once: the cursor, tick, running status and sounding notes are not reset.
// It holds references, so the FileTrack and TrackEvents must outlive it. Since active_ belongs to
// one parser, a note must end in the track where it began.
class TrackParser {
  public:
    TrackParser(std::span<const std::uint8_t> data, FileTrack& track, TrackEvents& events)
        : cursor_(data), track_(track), events_(events) {}

    std::expected<void, ReaderError> run() {
        // Without this test an empty body would fail in the first delta time as malformedEvent.
        if (cursor_.atEnd())
            return fail(Case::missingEndOfTrack);
        while (true) {
            auto delta = cursor_.readVariableLength();
            if (!delta)
                return std::unexpected(delta.error());
            // Delta times add up to an absolute tick counted from the start of the track.
            tick_ += *delta;
            auto status = cursor_.peek();
            if (!status)
                return fail(Case::malformedEvent);
            // System exclusive data is skipped by its declared length. It also cancels running
            // status, so the next channel event must bring its own status byte.
            if (*status == 0xF0 || *status == 0xF7) {
                cursor_.next();
                markNonMeta();
                runningStatus_.reset();
                auto length = cursor_.readVariableLength();
                if (!length)
                    return std::unexpected(length.error());
                if (auto skipped = cursor_.read(*length); !skipped)
                    return std::unexpected(skipped.error());
            } else if (*status == 0xFF) {
                cursor_.next();
                runningStatus_.reset();
                auto ended = meta();
                if (!ended)
                    return std::unexpected(ended.error());
                // The only successful way out of the loop; each track has to finish with an
                // end-of-track event.
                if (*ended)
                    return {};
            } else {
                markNonMeta();
                if (auto event = channelEvent(); !event)
                    return event;
            }
            if (cursor_.atEnd())
                return fail(Case::missingEndOfTrack);
        }
    }

  private:
    static std::unexpected<ReaderError> fail(Case kind) { return std::unexpected(ReaderError::of(kind)); }

    // An event counts as unowned when no instrument name has been read before it. File order
    // decides, not the tick: a name stored after a note at the same tick comes too late.
    void markNonMeta() {
        track_.hasNonMetaEvents = true;
        if (track_.instrumentNames.empty())
            track_.hasUnownedEvents = true;
    }

    // True once the end-of-track event has been read.
    std::expected<bool, ReaderError> meta() {
        auto type = cursor_.next();
        if (!type)
            return fail(Case::malformedEvent);
        auto length = cursor_.readVariableLength();
        if (!length)
            return std::unexpected(length.error());
        if (*type == 0x2F) {
            if (*length != 0)
                return fail(Case::badEndOfTrackLength);
            if (!cursor_.atEnd())
                return fail(Case::eventAfterEndOfTrack);
            // Keys stay in active_ with an empty queue after their notes end, so each queue is
            // tested rather than the map.
            for (const auto& [key, sounding] : active_)
                if (!sounding.empty())
                    return fail(Case::danglingNotes);
            return true;
        }
        // Reads the payload before looking at the type, so types without a case below are skipped
        // whole.
        auto data = cursor_.read(*length);
        if (!data)
            return std::unexpected(data.error());
        switch (*type) {
        case 0x51: {
            if (data->size() != 3)
                return fail(Case::malformedEvent);
            // Microseconds per quarter note in three bytes: 0x07 0xA1 0x20 gives 500000.
            const std::int64_t value = ((*data)[0] << 16) | ((*data)[1] << 8) | (*data)[2];
            if (value == 0)
                return fail(Case::malformedEvent);
            events_.tempoChanges.push_back({tick_, value});
            break;
        }
        case 0x58: {
            // The second byte is a power of two: 6 and 3 mean 6/8. Its limit of 7 makes 128 the
            // largest denominator. The last two bytes must be present but are not kept.
            if (data->size() != 4 || (*data)[0] == 0 || (*data)[1] > 7)
                return fail(Case::malformedEvent);
            events_.timeSignatures.push_back({tick_, {(*data)[0], std::int64_t{1} << (*data)[1]}});
            break;
        }
        case 0x04:
            // The bytes are stored unchecked, so an odd name does not fail the parse;
            // hasOneOwnedName judges it later. Repeated names are all kept, which makes that check
            // fail.
            track_.instrumentNames.push_back({tick_, {data->begin(), data->end()}});
            break;
        default:
            break;
        }
        return false;
    }

    // Reads one channel event, with or without its own status byte. run must have peeked a byte
    // first, since the result of next is dereferenced untested.
    std::expected<void, ReaderError> channelEvent() {
        std::uint8_t first = *cursor_.next();
        std::optional<std::uint8_t> firstData;
        if (first & 0x80) {
            // run takes 0xF0, 0xF7 and 0xFF itself, so this refuses the remaining system status
            // bytes.
            if (first >= 0xF0)
                return fail(Case::malformedEvent);
            runningStatus_ = first;
        } else {
            if (!runningStatus_)
                return fail(Case::malformedEvent);
            // Under running status the byte just read is already data: after 0x90 0x3C 0x64, a
            // following 0x3C 0x00 is a second event with status 0x90.
            firstData = first;
        }
        const std::uint8_t status = *runningStatus_;
        // Program change and channel pressure carry one data byte, the other channel events two. A
        // wrong count would leave the cursor out of step with the next delta time.
        const int needed = (status >= 0xC0 && status <= 0xDF) ? 1 : 2;
        std::uint8_t data[2] = {0, 0};
        for (int i = 0; i < needed; ++i) {
            if (i == 0 && firstData) {
                data[0] = *firstData;
                continue;
            }
            auto byte = cursor_.next();
            if (!byte || (*byte & 0x80))
                return fail(Case::malformedEvent);
            data[i] = *byte;
        }
        const std::uint8_t kind = status & 0xF0;
        // Other channel events are dropped only after their data bytes have been consumed.
        if (kind != 0x80 && kind != 0x90)
            return {};
        // The low four bits run from 0 to 15 and are stored as channels 1 to 16, so status 0x93 is
        // channel 4.
        const NoteKey key{data[0], static_cast<std::int64_t>(status & 0x0F) + 1};
        // A note-on with velocity 0 falls through and is handled as a note-off.
        if (kind == 0x90 && data[1] != 0) {
            active_[key].push_back({tick_, data[1]});
            return {};
        }
        auto found = active_.find(key);
        if (found == active_.end() || found->second.empty()) {
            ReaderError error = ReaderError::of(Case::unmatchedNoteOff);
            error.pitch = key.pitch;
            error.channel = key.channel;
            return std::unexpected(error);
        }
        // Overlapping notes of one pitch and channel pair first in, first out.
        const ActiveNote started = found->second.front();
        // The front element was copied above because this call destroys it.
        found->second.pop_front();
        // Notes are added in the order they end, which is why parse sorts them by start.
        events_.notes.push_back({key.pitch, started.velocity, started.tick, tick_, key.channel});
        return {};
    }

    Cursor cursor_;
    FileTrack& track_;
    TrackEvents& events_;
    std::int64_t tick_ = 0;
    std::optional<std::uint8_t> runningStatus_;
    std::map<NoteKey, std::deque<ActiveNote>> active_;
};

// Decodes each sequence and checks its value: 0xC3 0xA9 gives 0xE9 and passes, while 0xC0 0x80
// gives 0, below the two-byte minimum of 0x80, and fails. Empty input is valid.
bool isValidUTF8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        int extra = 0;
        std::uint32_t code = 0, minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // The bytes left include the lead byte, so a sequence needs more than extra of them; this
        // keeps bytes[i + k] in range.
        if (bytes.size() - i <= static_cast<std::size_t>(extra))
            return false;
        for (int k = 1; k <= extra; ++k) {
            const std::uint8_t continuation = bytes[i + k];
            if ((continuation & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (continuation & 0x3F);
        }
        // Refuses overlong forms, values above the Unicode range and surrogates.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// A track that names one instrument before any event of its own, with a usable name.
bool hasOneOwnedName(const FileTrack& track) {
    return track.instrumentNames.size() == 1 && !track.hasUnownedEvents &&
           !track.instrumentNames.front().bytes.empty() && isValidUTF8(track.instrumentNames.front().bytes);
}

// The track must have at least one name, so callers test hasOneOwnedName first. The match is
// exact, byte for byte and in length: "Bass" does not match "Bass 2".
bool nameEquals(const FileTrack& track, std::string_view name) {
    const auto& bytes = track.instrumentNames.front().bytes;
    return std::equal(bytes.begin(), bytes.end(), name.begin(), name.end(),
                      [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); });
}

} // namespace

std::string ReaderError::description() const {
    switch (kind) {
    case Case::unsupportedFormat:
        return "unsupportedFormat(" + std::to_string(value) + ")";
    case Case::unsupportedDivision:
        return "unsupportedDivision(" + std::to_string(value) + ")";
    case Case::unmatchedNoteOff:
        return "unmatchedNoteOff(" + std::to_string(pitch) + ", " + std::to_string(channel) + ")";
    case Case::malformedHeader:
        return "malformedHeader";
    case Case::invalidTrackLength:
        return "invalidTrackLength";
    case Case::malformedVLQ:
        return "malformedVLQ";
    case Case::malformedEvent:
        return "malformedEvent";
    case Case::missingEndOfTrack:
        return "missingEndOfTrack";
    case Case::badEndOfTrackLength:
        return "badEndOfTrackLength";
    case Case::eventAfterEndOfTrack:
        return "eventAfterEndOfTrack";
    case Case::truncatedEvent:
        return "truncatedEvent";
    case Case::danglingNotes:
        return "danglingNotes";
    }
    return "malformedHeader";
}

// Any kind other than instrumentNotFound is reported as unsupportedFileLayout.
std::string TrackExtractionError::description() const {
    return kind == Case::instrumentNotFound ? "instrumentNotFound" : "unsupportedFileLayout";
}

// Returns a complete Document or an error, never a partial result. The Document's header and
// chunks are copies of the input bytes.
std::expected<Document, ReaderError> parse(std::span<const std::uint8_t> data) {
    Cursor cursor(data);
    auto fail = [](Case kind) { return std::unexpected(ReaderError::of(kind)); };
    static constexpr std::uint8_t headerTag[4] = {'M', 'T', 'h', 'd'};
    static constexpr std::uint8_t trackTag[4] = {'M', 'T', 'r', 'k'};

    auto tag = cursor.read(4);
    if (!tag)
        return std::unexpected(tag.error());
    if (!std::equal(tag->begin(), tag->end(), headerTag))
        return fail(Case::malformedHeader);
    auto headerLength = cursor.readBigEndian(4);
    if (!headerLength)
        return std::unexpected(headerLength.error());
    if (*headerLength < 6)
        return fail(Case::malformedHeader);
    auto format = cursor.readBigEndian(2);
    if (!format)
        return std::unexpected(format.error());
    if (*format > 1) {
        ReaderError error = ReaderError::of(Case::unsupportedFormat);
        error.value = static_cast<std::int64_t>(*format);
        return std::unexpected(error);
    }
    auto trackCount = cursor.readBigEndian(2);
    if (!trackCount)
        return std::unexpected(trackCount.error());
    // A format 0 file must hold exactly one track; format 1 may declare any number, even zero.
    if (*format == 0 && *trackCount != 1)
        return fail(Case::malformedHeader);
    auto division = cursor.readBigEndian(2);
    if (!division)
        return std::unexpected(division.error());
    // A set high bit means SMPTE timing, which has no ticks per quarter note to report.
    if ((*division & 0x8000) != 0 || *division == 0) {
        ReaderError error = ReaderError::of(Case::unsupportedDivision);
        error.value = static_cast<std::int64_t>(*division);
        return std::unexpected(error);
    }
    // Longer headers are accepted and their extra bytes skipped: a length of 8 skips 2. The
    // earlier test for at least 6 keeps the subtraction from wrapping.
    if (auto extra = cursor.read(static_cast<std::int64_t>(*headerLength - 6)); !extra)
        return std::unexpected(extra.error());

    Document document;
    document.format = static_cast<std::int64_t>(*format);
    document.trackCount = static_cast<std::int64_t>(*trackCount);
    document.ticksPerQuarter = static_cast<std::int64_t>(*division);
    document.originalHeader.assign(data.begin(),
                                   data.begin() + static_cast<std::ptrdiff_t>(cursor.position()));

    TrackEvents events;
    for (std::uint64_t index = 0; index < *trackCount; ++index) {
        // Taken before the tag is read, so originalChunk includes the 8 bytes of tag and length
        // and can be copied out as it is.
        const std::size_t chunkStart = cursor.position();
        auto chunkTag = cursor.read(4);
        if (!chunkTag)
            return std::unexpected(chunkTag.error());
        if (!std::equal(chunkTag->begin(), chunkTag->end(), trackTag))
            return fail(Case::malformedHeader);
        auto length = cursor.readBigEndian(4);
        if (!length)
            return std::unexpected(length.error());
        // Tested before read so that an overlong track is reported as invalidTrackLength, not
        // truncatedEvent.
        if (*length > cursor.remaining())
            return fail(Case::invalidTrackLength);
        auto body = cursor.read(static_cast<std::int64_t>(*length));
        if (!body)
            return std::unexpected(body.error());
        FileTrack track;
        if (auto parsed = TrackParser(*body, track, events).run(); !parsed)
            return std::unexpected(parsed.error());
        track.originalChunk.assign(data.begin() + static_cast<std::ptrdiff_t>(chunkStart),
                                   data.begin() + static_cast<std::ptrdiff_t>(cursor.position()));
        document.fileTracks.push_back(std::move(track));
    }
    if (!cursor.atEnd())
        return fail(Case::invalidTrackLength);

    document.notes = std::move(events.notes);
    document.tempoChanges = std::move(events.tempoChanges);
    document.timeSignatures = std::move(events.timeSignatures);
    // Orders by start, pitch, then channel. Full ties keep the order in which the tracks were read
    // and, within a track, the order in which the notes ended.
    std::stable_sort(document.notes.begin(), document.notes.end(), [](const TickNote& a, const TickNote& b) {
        if (a.startTick != b.startTick)
            return a.startTick < b.startTick;
        if (a.pitch != b.pitch)
            return a.pitch < b.pitch;
        return a.channel < b.channel;
    });
    return document;
}

// A format 0 file is returned whole or refused. For format 1 the result keeps the tracks with the
// wanted name and the nameless ones holding only meta events.
std::expected<std::vector<std::uint8_t>, ExtractionFailure> extractTrack(std::string_view name,
                                                                         std::span<const std::uint8_t> data) {
    auto document = parse(data);
    if (!document)
        return std::unexpected(ExtractionFailure(document.error()));
    auto refuse = [](TrackExtractionError::Case kind) {
        return std::unexpected(ExtractionFailure(TrackExtractionError{kind}));
    };
    using Layout = TrackExtractionError::Case;
    if (name.empty())
        return refuse(Layout::unsupportedFileLayout);
    const auto& tracks = document->fileTracks;

    if (document->format == 0) {
        if (tracks.size() != 1 || !hasOneOwnedName(tracks.front()))
            return refuse(Layout::unsupportedFileLayout);
        if (!nameEquals(tracks.front(), name))
            return refuse(Layout::instrumentNotFound);
        return std::vector<std::uint8_t>(data.begin(), data.end());
    }

    // The first track must be nameless and hold only meta events, so the loop below always keeps
    // it.
    if (tracks.size() < 2 || tracks.front().hasNonMetaEvents || !tracks.front().instrumentNames.empty())
        return refuse(Layout::unsupportedFileLayout);
    std::vector<const FileTrack*> kept;
    bool matched = false;
    for (const auto& track : tracks) {
        if (track.instrumentNames.empty() && !track.hasNonMetaEvents) {
            // These pointers stay valid because document->fileTracks is not changed after parsing.
            kept.push_back(&track);
        } else if (hasOneOwnedName(track)) {
            // Several tracks may share the name and all are kept; tracks with another usable name
            // are left out.
            if (nameEquals(track, name)) {
                kept.push_back(&track);
                matched = true;
            }
        } else {
            // One track that fits neither kind, such as notes without a name, refuses the whole
            // file even after a match.
            return refuse(Layout::unsupportedFileLayout);
        }
    }
    if (!matched)
        return refuse(Layout::instrumentNotFound);

    std::vector<std::uint8_t> file = document->originalHeader;
    // The track count sits at offset 10, after 4 bytes of tag, 4 of length and 2 of format. parse
    // guarantees at least 14 header bytes, and the kept count cannot exceed the 16-bit original.
    // Three kept tracks give 0x00 0x03.
    file[10] = static_cast<std::uint8_t>((kept.size() >> 8) & 0xFF);
    file[11] = static_cast<std::uint8_t>(kept.size() & 0xFF);
    for (const auto* track : kept)
        file.insert(file.end(), track->originalChunk.begin(), track->originalChunk.end());
    return file;
}

} // namespace corvane::SMFReader
