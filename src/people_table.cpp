#include "people_table.h"

namespace {

// Everything not listed, names' tails included, is zero.
constexpr people_table SAMPLE_PEOPLE = {
    .names = {"Kovar, Edda", "Brill, Nola", "Quintarel, Odette", "Ro, Tam", "Pollarik, Wenda"},
    .ages = {21, 24, 22, 23, 32},
    .gpas = {2.94F, 3.01F, 2.32F, 3.76F, 3.25F},
    .people_count = 5,
};

}  // namespace

void create_people_table(people_table& table) { table = SAMPLE_PEOPLE; }
