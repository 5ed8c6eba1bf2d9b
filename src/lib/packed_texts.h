// Rows of a fixed number of texts held in one text, each followed by a NUL
// byte, with where each ends: a batch's orders kept once, at a few bytes
// over their texts per order. A text may be absent (an optional field).
//
//   PackedTexts orders(2);
//   orders.push_back({"/in/a.jpg", "b.jpg"});
//   orders.text(0, 1)   -> "b.jpg"
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsl {

class PackedTexts {
 public:
  explicit PackedTexts(std::size_t columns) : columns_(columns) {}
  void reserve(std::size_t rows) {
    ends_.reserve(rows * columns_);
    absent_.reserve(rows * columns_);
  }
  // One row: exactly `columns` texts, none for an absent one.
  void push_back(std::initializer_list<std::optional<std::string_view>> row) {
    for (const auto& cell : row) {
      if (cell) text_.append(*cell);
      ends_.push_back(text_.size());
      text_.push_back('\0');
      absent_.push_back(!cell);
    }
  }
  std::size_t size() const { return columns_ == 0 ? 0 : ends_.size() / columns_; }
  // The text of a row's column; empty when absent.
  std::string_view text(std::size_t row, std::size_t column) const {
    std::size_t j = row * columns_ + column;
    std::size_t begin = j == 0 ? 0 : ends_[j - 1] + 1;
    return std::string_view(text_).substr(begin, ends_[j] - begin);
  }
  bool has(std::size_t row, std::size_t column) const { return !absent_[row * columns_ + column]; }
  // The bytes of all the texts.
  std::size_t bytes() const { return text_.size() - ends_.size(); }

 private:
  std::size_t columns_;
  std::string text_;
  std::vector<std::size_t> ends_;
  std::vector<bool> absent_;
};

}  // namespace tsl
