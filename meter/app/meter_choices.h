// The items of the panel's choice fields, each written once: what an item shows, and the number
// or stored name it stands for. An item's index is its place in its table.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>

struct NumberChoice {
  int32_t value;
  const char* text;
};

// Index = routing mode.
struct RoutingChoice {
  const char* text;
  const char* storedName;  // in the settings store
};

inline constexpr RoutingChoice kRoutingChoices[] = {{"Normal", "normal"},
                                                    {"4x4", "4x4"},
                                                    {"Converter", "converter"},
                                                    {"Normal + S/PDIF", "normal_mon"},
                                                    {"4x4 + S/PDIF", "4x4_mon"}};
inline constexpr NumberChoice kRateChoices[] = {
    {96000, "96000"}, {88200, "88200"}, {48000, "48000"}, {44100, "44100"},
    {32000, "32000"}, {24000, "24000"}, {22050, "22050"}};
// Index = ballistics mode.
inline constexpr const char* kBallisticsTexts[] = {"Peak Program", "Peak / Hold"};
inline constexpr const char* kClipCountTexts[] = {"1", "2", "3", "5", "7", "10", "15"};
// The clip count field takes any count in this range, not only its items.
inline constexpr int32_t kMinClipCount = 1;
inline constexpr int32_t kMaxClipCount = 99;
inline constexpr NumberChoice kClipBitsChoices[] = {
    {32, "32"}, {24, "24"}, {20, "20"}, {18, "18"}, {16, "16"}};

// The number of items of a table, as the fields count them.
template <typename T, size_t N>
constexpr int32_t ChoiceCount(const T (&)[N]) {
  return static_cast<int32_t>(N);
}

// The texts of a table, in its order, as a choice field takes them.
template <typename T, size_t N>
constexpr std::array<const char*, N> ChoiceTexts(const T (&table)[N]) {
  std::array<const char*, N> texts{};
  for (size_t i = 0; i < N; ++i) texts[i] = table[i].text;
  return texts;
}
