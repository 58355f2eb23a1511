/*
 * Models a tape as a list of objects, each either a record holding shared byte data or a filemark
 * with null data, plus a position index into that list and a running byte count checked against a
 * capacity. Every write first discards everything from the position onward, so writing in the
 * middle of the tape loses what followed. Reads and spacing move the position forward or back one
 * object at a time, and locate sets it directly. Filemarks use no capacity.
 */
#include "emulator/tape.h"

#include <algorithm>

namespace emu {

Tape::Tape(std::uint64_t capacityBytes) : capacity_(capacityBytes) {}

void Tape::truncateAtPosition()
{
    // Subtracts each discarded record's size before resizing, counting each object once even where
    // neighbours share a buffer, to match how writeRecord adds.
    for (std::size_t i = position_; i < objects_.size(); ++i)
        if (objects_[i].data)
            used_ -= objects_[i].data->size();
    objects_.resize(position_);
}

Tape::WriteOutcome Tape::writeRecord(std::span<const std::uint8_t> data)
{
    truncateAtPosition();
    // The check comes after truncation, so overwritten records free their space first: with
    // capacity 100, used 90 and the position on a 20-byte record, a 30-byte write gives 70 + 30 =
    // 100 and succeeds.
    if (used_ + data.size() > capacity_)
        return WriteOutcome::VolumeFull;
    // Tests write the same block many times; identical neighbours share storage.
    std::shared_ptr<const std::vector<std::uint8_t>> stored;
    // Only the object just before the new record is compared, so a filemark in between stops
    // sharing.
    if (!objects_.empty() && objects_.back().data && objects_.back().data->size() == data.size() &&
        std::equal(data.begin(), data.end(), objects_.back().data->begin()))
        stored = objects_.back().data;
    else
        stored = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    objects_.push_back({std::move(stored)});
    // The full size is added even when storage is shared, so capacity limits logical bytes, not
    // allocated ones.
    used_ += data.size();
    ++position_;
    return pastEarlyWarning() ? WriteOutcome::WrittenPastEarlyWarning : WriteOutcome::Written;
}

Tape::WriteOutcome Tape::writeFilemarks(std::uint32_t count)
{
    truncateAtPosition();
    for (std::uint32_t i = 0; i < count; ++i)
        objects_.push_back({nullptr});
    position_ += count;
    // A count of zero still truncates but never reports early warning.
    return pastEarlyWarning() && count ? WriteOutcome::WrittenPastEarlyWarning : WriteOutcome::Written;
}

Tape::ReadOutcome Tape::read()
{
    // At or past the end the position is left unchanged.
    if (position_ >= objects_.size())
        return {ReadOutcome::EndOfData, nullptr};
    // The position also advances past a filemark.
    const Object& o = objects_[position_++];
    if (!o.data)
        return {ReadOutcome::Filemark, nullptr};
    return {ReadOutcome::Record, o.data.get()};
}

Tape::SpaceOutcome Tape::spaceRecords(std::int32_t count, std::int32_t* left)
{
    *left = count;
    // Forward spacing stops just after a filemark, which is not counted in the residue: with
    // objects R R F R, position 0 and count 3, it returns HitFilemark at position 3 with left 1.
    while (*left > 0) {
        if (position_ >= objects_.size())
            return SpaceOutcome::HitEndOfData;
        bool filemark = !objects_[position_].data;
        ++position_;  // a filemark met while spacing is passed over
        if (filemark)
            return SpaceOutcome::HitFilemark;
        --*left;
    }
    while (*left < 0) {
        if (position_ == 0)
            return SpaceOutcome::HitBeginning;
        // Backward spacing stops with the position on the filemark's own index, just before it.
        bool filemark = !objects_[position_ - 1].data;
        --position_;
        if (filemark)
            return SpaceOutcome::HitFilemark;
        ++*left;
    }
    return SpaceOutcome::Done;
}

Tape::SpaceOutcome Tape::spaceFilemarks(std::int32_t count, std::int32_t* left)
{
    *left = count;
    while (*left > 0) {
        if (position_ >= objects_.size())
            return SpaceOutcome::HitEndOfData;
        // Records are passed without counting; forward spacing ends just after the nth filemark.
        if (!objects_[position_++].data)
            --*left;
    }
    while (*left < 0) {
        if (position_ == 0)
            return SpaceOutcome::HitBeginning;
        if (!objects_[--position_].data)
            ++*left;
    }
    return SpaceOutcome::Done;
}

void Tape::eraseFromPosition() { truncateAtPosition(); }

bool Tape::locate(std::uint64_t object)
{
    // The index equal to the object count is accepted and means end of data; a larger one leaves
    // the position unchanged.
    if (object > objects_.size())
        return false;
    position_ = object;
    return true;
}

}  // namespace emu
