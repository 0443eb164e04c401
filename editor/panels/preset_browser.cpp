/*
 * Keeps the published preset rows, narrows them by tab and search text, and works out where the
 * list, its headings and its controls sit. ApplyFilter turns rows into visibleRows, a list of
 * indices, and the row methods, scroll limits and counter take positions in that filtered list.
 * Whatever changes rows, tab, search text, scroll position or bounds has to be followed by
 * ApplyFilter, which also brings scrollRow and selectedRow back into range. Row heights vary
 * because group headings take space, so positions are summed row by row instead of multiplied.
 */
#include "editor/panels/preset_browser.h"

#include <algorithm>

namespace qvskia {

namespace {

// A missing key, a value of another type or a non-object all give the fallback, so odd published
// data cannot throw here.
std::string TextOf(const nlohmann::json& object, const char* key, const char* fallback) {
    if (object.is_object()) {
        auto it = object.find(key);
        if (it != object.end() && it->is_string()) {
            return it->get<std::string>();
        }
    }
    return fallback;
}

bool FlagOf(const nlohmann::json& object, const char* key) {
    if (object.is_object()) {
        auto it = object.find(key);
        if (it != object.end() && it->is_boolean()) {
            return it->get<bool>();
        }
    }
    return false;
}

// A row's pitch is its 82 high card plus the gap of 8; a heading adds 25 above the card.
constexpr float kRowPitch = 90, kHeading = 25, kRowHeight = 82, kGap = 8;

} // namespace

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return text;
}

// Replaces the rows whole. The old indices in visibleRows mean nothing for the new rows until
// ApplyFilter has run at the end. The argument must be an object, which the panel checks before
// calling.
void PresetBrowser::SetState(const nlohmann::json& presets) {
    status = presets;
    rows.clear();
    auto it = presets.find("rows");
    if (it != presets.end() && it->is_array()) {
        for (const nlohmann::json& row : *it) {
            if (row.is_object()) {
                rows.push_back(row);
            }
        }
    }
    statusMessage = TextOf(presets, "error", "");
    ApplyFilter();
}

// Leaves rows and filter alone, so it suits a call on each draw. A key that is absent keeps its
// earlier value.
void PresetBrowser::MergeStatus(const nlohmann::json& small) {
    if (!small.is_object()) {
        return;
    }
    for (const char* key : {"currentID", "name", "dirty", "holdKey"}) {
        auto it = small.find(key);
        if (it != small.end()) {
            status[key] = *it;
        }
    }
}

const char* PresetBrowser::TabLabel(int t) {
    static const char* const labels[kPresetTabCount] = {"ALL",     "FAVORITES", "INSTRUMENT", "BASELINES",
                                                        "CURATED", "FACTORY",   "YOURS"};
    return t >= 0 && t < kPresetTabCount ? labels[t] : "";
}

const char* PresetBrowser::TabKind(int t) {
    static const char* const kinds[kPresetTabCount] = {nullptr,   nullptr,   "instrument", "baseline",
                                                       "curated", "factory", "user"};
    return t >= 0 && t < kPresetTabCount ? kinds[t] : nullptr;
}

bool PresetBrowser::AnyRowOfKind(const char* kind) const {
    return std::any_of(rows.begin(), rows.end(), [&](const nlohmann::json& r) { return TextOf(r, "kind", "") == kind; });
}

// ALL, FAVORITES and YOURS are offered even when empty. The range test also keeps the null kinds
// of tabs 0 and 1 away from the string comparison in AnyRowOfKind.
bool PresetBrowser::TabVisible(int t) const {
    if (t == 0 || t == 1 || t == 6) {
        return true;
    }
    return t > 1 && t < 6 && AnyRowOfKind(TabKind(t));
}

// A tab whose last row has gone falls back to ALL. The scroll limit is taken only after
// visibleRows is rebuilt, since MaxScrollRow measures the filtered list.
void PresetBrowser::ApplyFilter() {
    if (!TabVisible(tab)) {
        tab = 0;
    }
    const std::string query = LowerAscii(searchText);
    visibleRows.clear();
    std::vector<std::string> listedIds;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const nlohmann::json& row = rows[i];
        if (tab == 1) {
            const std::string id = TextOf(row, "id", "");
            if (!FlagOf(row, "favorite") || std::find(listedIds.begin(), listedIds.end(), id) != listedIds.end()) {
                continue;
            }
        } else if (const char* kind = TabKind(tab); kind != nullptr && TextOf(row, "kind", "") != kind) {
            continue;
        }
        if (!query.empty()) {
            // The three texts are searched as one, so "bass warm" finds a sound named "Deep Bass"
            // with the subtitle "Warm pad".
            const std::string text = LowerAscii(TextOf(row, "name", "") + " " + TextOf(row, "subtitle", "") + " " +
                                           TextOf(row, "group", ""));
            if (text.find(query) == std::string::npos) {
                continue;
            }
        }
        // The id is noted only once the row has passed the search, so a favorite listed twice
        // shows once, and a copy that failed the search does not hide one that matches.
        if (tab == 1) {
            listedIds.push_back(TextOf(row, "id", ""));
        }
        visibleRows.push_back(int(i));
    }
    scrollRow = std::clamp(scrollRow, 0, MaxScrollRow());
    if (selectedRow >= Count()) {
        selectedRow = -1;
    }
}

// Puts the current sound near the middle of the list: position 10 with 5 rows showing scrolls to
// 8, and ApplyFilter limits the result near the end. If the filter hides the sound, nothing is
// selected and the scroll position stays.
void PresetBrowser::SelectCurrent() {
    selectedRow = -1;
    const std::string current = CurrentId();
    if (current.empty()) {
        return;
    }
    for (int i = 0; i < Count(); ++i) {
        if (RowText(i, "id") == current) {
            selectedRow = i;
            scrollRow = std::max(i - VisibleRowCount() / 2, 0);
            ApplyFilter();
            return;
        }
    }
}

std::string PresetBrowser::RowText(int i, const char* key) const { return TextOf(Row(i), key, ""); }
bool PresetBrowser::RowFlag(int i, const char* key) const { return FlagOf(Row(i), key); }
std::string PresetBrowser::CurrentId() const { return TextOf(status, "currentID", ""); }
std::string PresetBrowser::CurrentName() const {
    // A sound that no preset named yet (the first start's) reports an empty name.
    const std::string name = TextOf(status, "name", "");
    return name.empty() ? "Current sound" : name;
}
bool PresetBrowser::Dirty() const { return FlagOf(status, "dirty"); }
bool PresetBrowser::HoldKey() const { return FlagOf(status, "holdKey"); }

bool PresetBrowser::IsCurrentRow(int i) const {
    // Without this test a row lacking an id would count as current whenever no current id is
    // known.
    const std::string current = CurrentId();
    return !current.empty() && RowText(i, "id") == current;
}

bool PresetBrowser::IsGroupStart(int i) const {
    // The top row on screen repeats its group's heading even in mid-group. The test for 0 comes
    // before the look at row i - 1.
    return i == scrollRow || i == 0 || RowText(i, "group") != RowText(i - 1, "group");
}

gfx::Rect PresetBrowser::ListRect() const {
    return gfx::Rect::MakeLTRB(bounds.left + 14, ListTop(), bounds.right - 14, ListBottom());
}
gfx::Rect PresetBrowser::CloseRect() const {
    return gfx::Rect::MakeLTRB(bounds.right - 70, bounds.top + 12, bounds.right - 14, bounds.top + 35);
}
gfx::Rect PresetBrowser::SearchRect() const {
    return gfx::Rect::MakeLTRB(bounds.left + 14, bounds.top + 46, bounds.right - 14, bounds.top + 78);
}
gfx::Rect PresetBrowser::TabRect(int position) const {
    const float c = ChipWidth();
    // Four chips to a line: position 5 is the second chip of the second line, 28 units lower.
    return gfx::Rect::MakeXYWH(bounds.left + 14 + (c + 2) * float(position % 4), bounds.top + 85 + 28.0f * float(position / 4),
                               c, 23);
}
gfx::Rect PresetBrowser::TabCell(int t) const {
    if (t < kPresetKeepTab && !TabVisible(t)) {
        return {};
    }
    int position = 0;
    // Hidden tabs leave no hole. With only ALL, FAVORITES and YOURS offered, YOURS gets position 2
    // and KEEP position 3.
    for (int i = 0; i < t && i < kPresetTabCount; ++i) {
        position += TabVisible(i) ? 1 : 0;
    }
    return TabRect(position);
}

gfx::Rect PresetBrowser::RowRect(int i) const {
    if (i < scrollRow) {
        return ListRect();
    }
    // Walks down from the top row. With a list top of 200, the first card starts at 225 after its
    // heading, and the next one of the same group at 315.
    float y = ListTop();
    for (int j = scrollRow; j <= i; ++j) {
        if (j < Count() && IsGroupStart(j)) {
            y += kHeading;
        }
        if (j < i) {
            y += kRowPitch;
        }
    }
    return gfx::Rect::MakeLTRB(bounds.left + 14, y, bounds.right - 14, y + kRowHeight);
}

gfx::Rect PresetBrowser::StarRect(const gfx::Rect& row) const {
    return gfx::Rect::MakeLTRB(row.right - 68, row.top + 8, row.right - 30, row.top + 47);
}
gfx::Rect PresetBrowser::DeleteRect(const gfx::Rect& row) const {
    return gfx::Rect::MakeLTRB(row.right - 61, row.top + 52, row.right - 8, row.top + 74);
}
gfx::Rect PresetBrowser::UpRect() const {
    return gfx::Rect::MakeLTRB(bounds.right - 107, bounds.bottom - 79, bounds.right - 64, bounds.bottom - 53);
}
gfx::Rect PresetBrowser::DownRect() const {
    return gfx::Rect::MakeLTRB(bounds.right - 59, bounds.bottom - 79, bounds.right - 14, bounds.bottom - 53);
}
gfx::Rect PresetBrowser::PromptRect() const {
    return gfx::Rect::MakeLTRB(bounds.left + 14, bounds.bottom - 80, bounds.right - 14, bounds.bottom - 49);
}
gfx::Rect PresetBrowser::BottomRect(int k) const {
    const float c = ChipWidth();
    return gfx::Rect::MakeXYWH(bounds.left + 14 + float(k) * (c + 2), bounds.bottom - 44, c, 30);
}
gfx::Rect PresetBrowser::ScrollBarRect() const {
    return gfx::Rect::MakeLTRB(bounds.right - 13, ListTop(), bounds.right - 3, ListBottom());
}

int PresetBrowser::VisibleRowCount() const {
    const int n = Count();
    const int first = std::clamp(scrollRow, 0, n);
    const float h = ListHeight();
    float total = 0;
    int count = 0;
    for (int i = first; i < n; ++i) {
        // Counts rows that fit whole. At a height of 400 with one group the sums are 115, 205,
        // 295, 385 and 475; the last is too tall even less its gap of 8, so the answer is 4. It is
        // at least 1, also for an empty list, so paging always moves.
        total += kRowPitch + (i == first || IsGroupStart(i) ? kHeading : 0);
        if (count > 0 && total - kGap > h) {
            break;
        }
        ++count;
    }
    return std::max(count, 1);
}

int PresetBrowser::MaxScrollRow() const {
    const int n = Count();
    if (n == 0) {
        return 0;
    }
    // Adds rows from the end upwards until one no longer fits; the row below it is the last useful
    // top row. For 10 rows of one group and a height of 400 the sums are 107, 197, 287, 377 and
    // 467, which gives row 6, so rows 6 to 9 fill the last page.
    float total = kRowPitch + kHeading - kGap; // the last row with its heading
    for (int r = n - 1; r > 0; --r) {
        total += kRowPitch + (RowText(r, "group") != RowText(r - 1, "group") ? kHeading : 0);
        if (total > ListHeight()) {
            return r;
        }
    }
    return 0;
}

float PresetBrowser::ThumbHeight() const {
    const float h = std::max(ListHeight(), 1.0f);
    const int n = Count();
    // The thumb covers the share of rows on the last page: 4 of 10 rows at a height of 400 give
    // 160. It stays at least 24 high for grabbing, unless the list itself is lower.
    return std::min(std::max(float(n - MaxScrollRow()) * h / float(std::max(n, 1)), 24.0f), h);
}

float PresetBrowser::ThumbTop() const {
    const int maxRow = MaxScrollRow();
    if (maxRow == 0) {
        return ListTop();
    }
    return ListTop() + (ListHeight() - ThumbHeight()) * float(scrollRow) / float(maxRow);
}

std::string PresetBrowser::CounterText() const {
    const int n = Count();
    // Positions are shown from 1; an empty list reads "0-0 / 0".
    const int first = n == 0 ? 0 : scrollRow + 1;
    const int last = std::min(scrollRow + VisibleRowCount(), n);
    return std::to_string(first) + "-" + std::to_string(last) + " / " + std::to_string(n);
}

std::string PresetBrowser::EmptyText() const {
    // The search text is asked about first, since an empty favorites or user tab may only be the
    // result of the search.
    if (!searchText.empty()) {
        return "No matching sounds";
    }
    if (tab == 1) {
        return "Star a sound to add it to Favorites.";
    }
    if (tab == 6) {
        return "Nothing saved yet. Dial a sound and Save it.";
    }
    return "No matching sounds";
}

} // namespace qvskia
