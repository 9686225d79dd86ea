/*
 * Checks the table that `create_people_table` fills against a separate list of expected people.
 * Each test builds its own table over garbage bytes, so no state passes between tests. The tests
 * cover the used positions, the precision of the figures, the empty positions and the count that
 * divides them.
 */
#include "people_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct person {
  const char* name;
  std::int32_t age;
  const char* gpa;  // as a two-decimal figure
};

const person SAMPLES[] = {
    {"Kovar, Edda", 21, "2.94"}, {"Brill, Nola", 24, "3.01"},     {"Quintarel, Odette", 22, "2.32"},
    {"Ro, Tam", 23, "3.76"},     {"Pollarik, Wenda", 32, "3.25"},
};

// The fill makes a field that creation leaves unset hold 0xA5 bytes instead of a zero that would
// pass by luck.
people_table created_over_garbage() {
  people_table table;
  std::memset(&table, 0xA5, sizeof table);
  create_people_table(table);
  return table;
}

TEST(PeopleTable, HoldsTheFiveSamplePeople) {
  people_table table = created_over_garbage();
  // Stops the test on a wrong count, before the loop can index past the five samples.
  ASSERT_EQ(5, table.people_count);
  for (int i = 0; i < table.people_count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(SAMPLES[i].name, table.names[i]);
    EXPECT_EQ(SAMPLES[i].age, table.ages[i]);
    // The name's slot is zero after its end.
    std::size_t length = std::strlen(SAMPLES[i].name);
    for (std::size_t b = length; b < NAME_SIZE; ++b) EXPECT_EQ('\0', table.names[i][b]);
  }
}

TEST(PeopleTable, EachGpaIsTheNearestFloatToItsFigure) {
  people_table table = created_over_garbage();
  for (int i = 0; i < table.people_count; ++i) {
    SCOPED_TRACE(i);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.2f", static_cast<double>(table.gpas[i]));
    EXPECT_STREQ(SAMPLES[i].gpa, shown);

    double figure = std::strtod(SAMPLES[i].gpa, nullptr);
    float gpa = table.gpas[i];
    // Two decimals alone would also accept 2.941 for 2.94, so neither neighbouring float may lie
    // closer to the figure.
    double error = std::fabs(static_cast<double>(gpa) - figure);
    EXPECT_LE(error, std::fabs(static_cast<double>(std::nextafter(gpa, 0.0F)) - figure));
    EXPECT_LE(error, std::fabs(static_cast<double>(std::nextafter(gpa, 10.0F)) - figure));
  }
}

TEST(PeopleTable, PositionsPastTheCountAreEmpty) {
  people_table table = created_over_garbage();
  for (int i = table.people_count; i < MAX_PEOPLE; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::string(NAME_SIZE, '\0'), std::string(table.names[i], NAME_SIZE));
    EXPECT_EQ(0, table.ages[i]);
    EXPECT_EQ(0.0F, table.gpas[i]);
  }
}

// The count is the positions in use: every name before it is set and ends inside its slot,
// and none after it is.
TEST(PeopleTable, CountIsThePositionsWithNames) {
  people_table table = created_over_garbage();
  ASSERT_GE(table.people_count, 0);
  ASSERT_LE(table.people_count, MAX_PEOPLE);
  for (int i = 0; i < MAX_PEOPLE; ++i) {
    SCOPED_TRACE(i);
    // A name without a zero byte gives NAME_SIZE here, and the search stays inside the slot.
    std::size_t length = strnlen(table.names[i], NAME_SIZE);
    EXPECT_LT(length, static_cast<std::size_t>(NAME_SIZE)) << "no zero byte ends the name";
    // The comma separates the macro's two arguments, `i < people_count` and `length > 0`: with a
    // count of 5, position 4 needs a name and position 5 must have none.
    EXPECT_EQ(i<table.people_count, length> 0);
  }
}

}  // namespace
