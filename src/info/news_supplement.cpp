/*
 * Packs dialog dates and hours as YYMMDDHH, turns packed values back into hours since 1970 so they
 * can be compared, and checks the dialog's values before any request is built. requests() calls
 * problem() first and builds nothing while it reports a message.
 */
#include "info/news_supplement.h"

#include "platform/china_time.h"
#include "quote/news_packets.h"

namespace qz {

uint32_t packYymmddhh(int year, int month, int day, int hour) {
  // Two decimal digits each for the year modulo 100, the month, the day and the hour.
  return static_cast<uint32_t>((year % 100) * 1000000 + month * 10000 + day * 100 + hour);
}

std::optional<int64_t> hoursOfYymmddhh(uint32_t packed) {
  const int hour = static_cast<int>(packed % 100);
  // packed / 100 drops the hour, and adding 20000000 turns YYMMDD into a YYYYMMDD number in the
  // 2000s for isValidDateNumber and daysFromCivil.
  const int32_t date = static_cast<int32_t>(20000000 + packed / 100);
  // A value of nine digits or more, an hour over 23, or a date that is not on the calendar gives
  // nullopt.
  if (packed >= 100000000 || hour > 23 || !isValidDateNumber(date)) return std::nullopt;
  return daysFromCivil(date / 10000, date / 100 % 100, date % 100) * 24 + hour;
}

NewsSupplementModel::NewsSupplementModel(const NewsCategories& categories, int64_t now)
    : m_categories(categories), m_now(static_cast<uint32_t>(chinaYymmddhh(now))) {
  const ChinaDateTime yesterday = toChinaTime(now - 24 * 3600);
  startDate = NewsDate{yesterday.year, yesterday.month, yesterday.day};
  endDate = startDate;
}

std::string NewsSupplementModel::problem() const {
  // list must be nonzero and below listCount().
  if (list == 0 || list >= m_categories.listCount()) return kNewsNoCategoryText;
  const auto now = hoursOfYymmddhh(m_now);
  const auto start = hoursOfYymmddhh(startPacked());
  const auto end = hoursOfYymmddhh(endPacked());
  if (startHour < 0 || startHour > 23 || endHour < 0 || endHour > 23) return kNewsBadTimeText;
  if (!now || !start || !end) return kNewsBadTimeText;
  // The limits in hours are 1440 before now for either end, 2 after now for the start and 23 after
  // now for the end.
  if (*now - *start > kNewsSupplementMaxHoursBack || *start - *now > kNewsSupplementStartAheadHours ||
      *now - *end > kNewsSupplementMaxHoursBack || *end - *now > kNewsSupplementEndAheadHours)
    return kNewsBadTimeText;
  return {};
}

std::vector<std::string> NewsSupplementModel::requests() const {
  std::vector<std::string> out;
  if (!problem().empty()) return out;
  // list is 1-based, so items() is indexed at list - 1; each category code of the list gets one
  // request with the same start and end.
  for (int16_t code : m_categories.items()[list - 1].codes)
    out.push_back(buildNewsSupplementRequest(code, startPacked(), endPacked()));
  return out;
}

}  // namespace qz
