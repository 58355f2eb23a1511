// The files the benchmarks run on, made at run time: device sets for the
// emulated host, a profile of many device sections and a firmware image.
#pragma once

#include <filesystem>
#include <string>

// `count` tape drives and changers over adapters of 4 targets with 4 LUNs
// each, cycling through models the shipped profile knows.
std::string status_device_set(int count);
// One LTO drive at 0:0:2:0 that takes any image up to 4 MB.
std::string download_device_set();
// A profile of `sections` device sections: generated models first, then (as
// far as they fit) the sections of the shipped state profile that give a
// firmware version, so that most drives are matched only after every
// generated section was tried. Every section lists its drives in status.
std::string generated_profile(int sections);
// A plain image of `bytes` bytes that the download drive accepts.
std::string firmware_image(long bytes);

// Writes `text` to `name` in the scratch folder; the path.
std::filesystem::path write_scratch_file(const std::string& name, const std::string& text);
