// How one SCSI request ended, and the one reading of fixed-format sense data
// that every part of the diagnostics uses.
#pragma once

#include <array>
#include <cstdint>

// What the sense says, in the terms the operations act on: read from the
// sense key, and for NOT READY from the additional code as well.
enum class SenseCategory {
    None,                   // no sense data, or NO SENSE (a position flag may still be set)
    NotReady,               // NOT READY for a cause of its own
    BecomingReady,          // NOT READY, in the process of becoming ready (04/01)
    NoMedium,               // NOT READY, medium not present (3A)
    UnitAttention,          // UNIT ATTENTION
    IllegalRequest,         // ILLEGAL REQUEST
    MediumOrHardwareError,  // MEDIUM ERROR or HARDWARE ERROR
    Aborted,                // ABORTED COMMAND
    Other,                  // any other key
};

// Sense data as its readers need it. Byte 2 is kept whole as well: a few
// reports compare it including the filemark, EOM and ILI bits.
struct SenseFields {
    std::uint8_t flagsAndKey = 0;  // byte 2 as it stands
    std::uint8_t key = 0;          // low four bits of byte 2
    std::uint8_t asc = 0;          // byte 12
    std::uint8_t ascq = 0;         // byte 13
    std::uint8_t vendor16 = 0;     // bytes 16 and 17, which LTO drives fill
    std::uint8_t vendor17 = 0;
    bool filemark = false;
    bool endOfMedium = false;
    bool illegalLength = false;
    SenseCategory category = SenseCategory::None;
};

// Bytes beyond length read as zero, as in a cleared sense buffer.
SenseFields DecodeSense(const std::uint8_t* sense, int length);

enum class ScsiCategory {
    Good,            // completed, no sense to report
    CheckCondition,  // the device answered with sense data
    OtherStatus,     // the device ended it with a status that carries no sense (BUSY, ...)
    NotDelivered,    // never reached the device: bad request, no adapter, failed call
};

class ScsiOutcome {
public:
    static constexpr int kSenseCapacity = 32;
    static constexpr std::uint8_t kStatusGood = 0x00;
    static constexpr std::uint8_t kStatusCheckCondition = 0x02;

    static ScsiOutcome Good() { return ScsiOutcome(ScsiCategory::Good, kStatusGood); }
    static ScsiOutcome NotDelivered() { return ScsiOutcome(ScsiCategory::NotDelivered, kStatusGood); }
    // A request whose call failed while the sense area had been written: the
    // sense is kept, for the reports that read it whatever the failure.
    static ScsiOutcome NotDelivered(const std::uint8_t* sense, int length);
    // A request that completed well while its sense still said something.
    static ScsiOutcome GoodWithSense(const std::uint8_t* sense, int length);
    // A completed request that failed: sense data decides it is a CHECK
    // CONDITION, otherwise the status stands on its own.
    static ScsiOutcome Failed(std::uint8_t status, const std::uint8_t* sense, int length);

    bool Ok() const { return category_ == ScsiCategory::Good; }
    explicit operator bool() const { return Ok(); }
    ScsiCategory Category() const { return category_; }
    std::uint8_t Status() const { return status_; }
    const std::uint8_t* SenseBytes() const { return sense_.data(); }
    SenseFields Sense() const { return DecodeSense(sense_.data(), kSenseCapacity); }
    SenseCategory SenseKind() const { return Sense().category; }

private:
    ScsiOutcome(ScsiCategory category, std::uint8_t status) : category_(category), status_(status) {}
    // Keeps min(length, capacity) bytes of sense; the rest stays zero.
    ScsiOutcome WithSense(const std::uint8_t* sense, int length) &&;

    ScsiCategory category_;
    std::uint8_t status_;
    std::array<std::uint8_t, kSenseCapacity> sense_{};
};
