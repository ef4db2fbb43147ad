#pragma once
// The title supplement request ("财经信息标题补充", command 33003): the dialog's values and their
// check. The dialog asks for a category list, a start date and hour and an end date and hour;
// dates start at yesterday, hours at 0 and 23. Each chosen list's category codes are asked for
// with one 0x6A02 request each.
//
// Times are packed YYMMDDHH (the date as "%y%m%d" times 100 plus the hour). They are compared as
// real hours, so a window across the new year is judged like any other: the start may lie at most
// 2 hours and the end at most 23 hours after the time the dialog opened, and neither more than 60
// days before it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "info/news_categories.h"

namespace qz {

constexpr const char* kNewsNoCategoryText = "您未先选择待补充的财经信息分类!";
constexpr const char* kNewsBadTimeText = "时间输入有误!";
constexpr const char* kNewsSupplementCaption = "财经信息标题补充";
constexpr const char* kNewsSupplementMenuText = "财经信息分类菜单";
constexpr int64_t kNewsSupplementMaxHoursBack = 60 * 24;
constexpr int64_t kNewsSupplementStartAheadHours = 2;
constexpr int64_t kNewsSupplementEndAheadHours = 23;

// YYMMDDHH of a date and hour (years 2000..2099).
uint32_t packYymmddhh(int year, int month, int day, int hour);
// Hours since 1970 of a packed YYMMDDHH on the calendar; nullopt when it names no real hour.
std::optional<int64_t> hoursOfYymmddhh(uint32_t packed);

struct NewsDate {
  int year = 2000;
  int month = 1;
  int day = 1;
};

class NewsSupplementModel {
 public:
  // `now`: seconds since 1970 when the dialog opens.
  NewsSupplementModel(const NewsCategories& categories, int64_t now);

  // The lists the dialog offers (list numbers 1.., shown by caption).
  const NewsCategories& categories() const { return m_categories; }
  // The chosen list (1-based, as NewsCategories numbers them), 0 when none was chosen.
  size_t list = 0;
  NewsDate startDate;
  int startHour = 0;
  NewsDate endDate;
  int endHour = 23;

  uint32_t nowPacked() const { return m_now; }
  uint32_t startPacked() const { return packYymmddhh(startDate.year, startDate.month, startDate.day, startHour); }
  uint32_t endPacked() const { return packYymmddhh(endDate.year, endDate.month, endDate.day, endHour); }

  // The message that refuses the values, or empty when they may be sent.
  std::string problem() const;
  // The requests of the chosen list (empty while problem() is not).
  std::vector<std::string> requests() const;

 private:
  const NewsCategories& m_categories;
  uint32_t m_now;
};

}  // namespace qz
