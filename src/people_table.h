#pragma once

#include <cstdint>

/// The number of positions in the table.
inline constexpr int MAX_PEOPLE = 50;
/// The size in bytes of one name slot: up to 29 characters and the ending zero byte.
inline constexpr int NAME_SIZE = 30;

/// Three parallel arrays of people and the count of positions in use, counted from position 0.
struct people_table {
  char names[MAX_PEOPLE][NAME_SIZE];  ///< "Surname, Given name", zero-padded
  std::int32_t ages[MAX_PEOPLE];      ///< in years
  float gpas[MAX_PEOPLE];
  std::int16_t people_count;
};

/// Fills `table` with the five sample people at positions 0 to 4. Every other position is left
/// empty: all bytes of its name, its age and its GPA are zero.
void create_people_table(people_table& table);
