#pragma once

#include "core/json/Json.h"
#include "im/records/MessageModel.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace nolu {

// A message map read into the row the store takes, as the inbound edge reads
// it; a map that cannot be read fails the test.
inline MessageRow messageRow(const Json& map) {
  Parsed<MessageRow> read = MessageRow::fromJson(map);
  EXPECT_TRUE(read.ok()) << (read.ok() ? std::string() : read.error().toStdString());
  return read.ok() ? std::move(read).value() : MessageRow{};
}

inline std::vector<MessageRow> messageRows(std::initializer_list<Json> maps) {
  std::vector<MessageRow> rows;
  for (const Json& map : maps) rows.push_back(messageRow(map));
  return rows;
}

inline std::vector<MessageRow> messageRows(const std::vector<Json>& maps) {
  std::vector<MessageRow> rows;
  for (const Json& map : maps) rows.push_back(messageRow(map));
  return rows;
}

}  // namespace nolu
