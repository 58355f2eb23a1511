// The tape in an emulated drive: a sequence of records and filemarks with a
// position, an end of data and a capacity with an early-warning zone.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace emu {

class Tape {
public:
    explicit Tape(std::uint64_t capacityBytes);

    enum class WriteOutcome { Written, WrittenPastEarlyWarning, VolumeFull };
    // Writes one record at the position; what followed it is lost, as on tape.
    WriteOutcome writeRecord(std::span<const std::uint8_t> data);
    WriteOutcome writeFilemarks(std::uint32_t count);

    struct ReadOutcome {
        enum Kind { Record, Filemark, EndOfData } kind = EndOfData;
        const std::vector<std::uint8_t>* data = nullptr;
    };
    // Reads the object at the position and moves past it (not past end of data).
    ReadOutcome read();

    enum class SpaceOutcome { Done, HitFilemark, HitEndOfData, HitBeginning };
    SpaceOutcome spaceRecords(std::int32_t count, std::int32_t* left);
    SpaceOutcome spaceFilemarks(std::int32_t count, std::int32_t* left);
    void spaceToEndOfData() { position_ = objects_.size(); }

    void rewind() { position_ = 0; }
    void eraseFromPosition();
    bool locate(std::uint64_t object);

    std::uint64_t position() const { return position_; }
    std::uint64_t objectCount() const { return objects_.size(); }
    std::uint64_t bytesUsed() const { return used_; }
    std::uint64_t capacity() const { return capacity_; }
    bool pastEarlyWarning() const { return used_ >= earlyWarning(); }

private:
    struct Object {
        std::shared_ptr<const std::vector<std::uint8_t>> data;  // null: filemark
    };
    std::uint64_t earlyWarning() const { return capacity_ - capacity_ / 64; }
    void truncateAtPosition();

    std::vector<Object> objects_;
    std::uint64_t position_ = 0;
    std::uint64_t used_ = 0;
    std::uint64_t capacity_;
};

}  // namespace emu
