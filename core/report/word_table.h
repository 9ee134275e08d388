// A vocabulary's words: each value of an enum with its code in the documents and the sentence
// people read, in one row.
#ifndef CORE_REPORT_WORD_TABLE_H_
#define CORE_REPORT_WORD_TABLE_H_

#include <cstddef>

namespace updater {

// One value's code and sentence (null where nobody reads one).
template <typename Value>
struct Word {
  Value value;
  const wchar_t* code;
  const wchar_t* sentence;
};

// The row that holds `value`, or the table's first row when none does.
template <typename Value, std::size_t N>
const Word<Value>& WordOf(const Word<Value> (&table)[N], Value value) {
  for (const Word<Value>& word : table) {
    if (word.value == value) return word;
  }
  return table[0];
}

}  // namespace updater

#endif  // CORE_REPORT_WORD_TABLE_H_
