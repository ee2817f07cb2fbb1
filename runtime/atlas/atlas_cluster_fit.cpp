// The clustering's fit check, sharing work between pages and between checks:
// kept tries per page, known fails per usable width, the trail of a height
// group on the scratch page, and tracked runs for the pages ahead.
#include "runtime/atlas/atlas_cluster_fit.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace velkor::atlas_detail {
namespace {

// The index of the first difference between a and b at or after `from`, or
// `limit`: four entries a word.
inline std::size_t common_prefix(const std::uint16_t* a, const std::uint16_t* b, std::size_t from,
                                 std::size_t limit) {
    for (; from + 4 <= limit; from += 4) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + from, sizeof x);
        std::memcpy(&y, b + from, sizeof y);
        if (x != y) {
            const std::uint64_t d = x ^ y;
            const int bit = std::endian::native == std::endian::little ? __builtin_ctzll(d) : __builtin_clzll(d);
            return from + static_cast<std::size_t>(bit) / 16;
        }
    }
    while (from < limit && a[from] == b[from]) ++from;
    return from;
}

}  // namespace

class ClusterFit::Memo {
public:
    Memo(const PlanTables& tables, const std::vector<std::vector<std::uint32_t>>& pages_by_key,
         const HeightRanks& heights, const std::vector<RectShape>& shapes, std::uint32_t min_width)
        : sprites_(tables.sprites.data()),
          pages_(tables.pages.data()),
          sprite_count_(tables.sprites.size()),
          page_count_(tables.pages.size()),
          shapes_(shapes.data()),
          pages_by_key_(pages_by_key),
          heights_(heights),
          min_width_(min_width) {
        // Per page the first page of its key with the same usable width: the
        // pages that learn from each other's fails through the known fails.
        width_like_.assign(page_count_, 0);
        for (const auto& list : pages_by_key_) {
            std::map<std::uint32_t, std::uint32_t> width;
            for (const std::uint32_t p : list) {
                const AtlasPageExtent& e = *pages_[p].ext;
                width_like_[p] = width.emplace(e.width - e.usable_x, p).first->second;
            }
        }
        known_fails_.assign(page_count_, {});
        geometry_follows_.assign(page_count_, false);
        in_height_group_.assign(page_count_, false);
        for (const auto& list : pages_by_key_) {
            std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::set<std::uint32_t>> later;
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                const AtlasPageExtent& e = *pages_[*it].ext;
                std::set<std::uint32_t>& page_heights = later[{e.width, e.usable_x, e.usable_y}];
                page_heights.insert(e.height);
                geometry_follows_[*it] = page_heights.size() > 1;
            }
            for (const std::uint32_t p : list) {
                const AtlasPageExtent& e = *pages_[p].ext;
                in_height_group_[p] = later[{e.width, e.usable_x, e.usable_y}].size() > 1;
            }
        }
        memos_.resize(page_count_);
        // Small inputs keep few tries: their tries are short and cheap anyway.
        const std::size_t try_bytes = std::max<std::size_t>(1, page_count_ * sprite_count_ * 4);
        tries_kept_ = std::clamp<std::size_t>(std::min(kTriesBytes / try_bytes, sprite_count_ / 16), 1, kTriesKept);
        looks_ahead_.assign(page_count_, false);
        for (const auto& list : pages_by_key_) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                const AtlasPageExtent& e = *pages_[list[i]].ext;
                for (std::size_t j = i + 1; j < list.size() && j <= i + 2 * kAhead; ++j) {
                    const AtlasPageExtent& f = *pages_[list[j]].ext;
                    if (!in_height_group_[list[j]] && f.width - f.usable_x != e.width - e.usable_x) {
                        looks_ahead_[list[i]] = true;
                        break;
                    }
                }
            }
        }
    }

    FitResult fits_any_page(const std::vector<std::uint32_t>& members, std::uint32_t key, AttemptCounter& attempts) {
        // The counter is worked on as a member while the check runs.
        attempts_ = attempts;
        bool fits = false;
        const bool out = !cluster_fits_any_page(members, key, fits);
        attempts = attempts_;
        if (out) return FitResult::OutOfAttempts;
        return fits ? FitResult::Fits : FitResult::NoPage;
    }

private:
    // A failed try of a fit check: usable heights in [low, high) fail alike.
    struct KnownFail {
        std::uint64_t check = 0;  // the fit check that made it
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::uint64_t cost = 0;  // attempts
    };
    // A fit-check try kept on a page (see fit_with_memo), in its page's block.
    struct PageTry {
        std::uint16_t* members = nullptr;  // as tried, up to the one that failed
        std::uint16_t* choices = nullptr;  // one per member placed
        std::uint32_t tried = 0;           // members, and attempts of the try
        std::uint32_t placed = 0;          // choices
        bool fits = false;
        std::uint64_t low = 0;  // the usable heights for which it failed alike: [low, high)
        std::uint64_t high = 0;
        std::size_t width_steps = 0;  // its first steps choose alike on usable widths [wlo, whi)
        std::int64_t wlo = 0;
        std::int64_t whi = 0;
    };
    // At most this many tries a page, and fewer when they might take more
    // than kTriesBytes together: a try keeps room for 4 bytes per sprite (its
    // members and its choices).
    static constexpr std::size_t kTriesKept = 8;
    static constexpr std::size_t kTriesBytes = std::size_t{3} << 20;
    static constexpr std::uint64_t kHistoryFrom = 16384;
    struct PageTries {
        // By try, the leading members it shares with the latest: apart from
        // the tries, so that finding a match reads one line.
        std::array<std::uint16_t, kTriesKept> same_as_latest{};
        std::vector<PageTry> tries;  // grows to tries_kept_
        // Room for tries_kept_ tries, set up on the page's first try: per
        // try, a sprite count of members, then as many choices.
        std::unique_ptr<std::uint16_t[]> block;
        std::size_t count = 0;       // kept so far
        std::size_t latest = 0;      // the newest; the next after it (cyclically) is the oldest
    };
    // The kept try that shares the most leading members with a new one.
    struct Match {
        std::size_t index = kTriesKept;  // none when kTriesKept
        std::size_t same = 0;            // members shared, at most as many as it placed
        bool fails_alike = false;        // it failed at a member shared
    };

    struct KnownFails {
        std::array<KnownFail, 4> ranges;  // the latest ones
        std::size_t next = 0;
    };

    // Packs the members (in member order) on each page with the key, from
    // empty, until one page takes them all.
    //
    // Packing depends on the page only through its usable width and height
    // (positions shift with the origin), and on the height only through the
    // tests whether a new shelf fits: bottom + ph against the usable height.
    // So a failed try also yields the range of usable heights that would
    // answer every such test alike; a later page of the same usable width
    // whose height is in that range fails the same way, and its attempts are
    // charged without packing again. A page of the same width and origin but
    // another height packs alike up to the first member whose test it answers
    // otherwise: the scratch page is rolled back to there, the attempts
    // before it charged, and packing goes on from it. Any other page resumes
    // from the kept try of its own that shares the most, or from a tracked
    // try on an earlier page (fit_with_memo), and a first member that fits no
    // empty page of the size ends a try at once. False when the budget ran
    // out first.
    bool cluster_fits_any_page(const std::vector<std::uint32_t>& members, std::uint32_t key, bool& fits) {
        fits = false;
        ++check_;
        static_assert(kAtlasMaxSprites <= 65536, "sprite positions are kept in 16 bits");
        members16_.assign(members.begin(), members.end());
        for (const std::uint32_t p : pages_by_key_[key]) {
            const AtlasPageExtent& page = *pages_[p].ext;
            const std::uint64_t usable_height = page.height - page.usable_y;
            KnownFails& known = known_fails_[width_like_[p]];
            const KnownFail* same = nullptr;
            for (const KnownFail& k : known.ranges) {
                if (k.check == check_ && k.low <= usable_height && usable_height < k.high) same = &k;
            }
            if (same != nullptr) {
                if (!attempts_.charge(same->cost)) return false;
                continue;
            }
            // A first member that no empty page of this size takes fails the
            // try at once, whatever else the page remembers.
            const PlanSprite& head = sprites_[members.front()];
            const std::uint64_t usable_width = page.width - page.usable_x;
            if (head.pw > usable_width || head.ph > usable_height) {
                if (!attempts_.charge(1)) return false;
                if (head.ph <= usable_height) {
                    note_fail(known, head.ph, std::numeric_limits<std::uint64_t>::max(), 1);
                } else {
                    note_fail(known, 0, head.ph, 1);
                }
                continue;
            }
            if (!in_height_group_[p]) {
                if (!fit_with_memo(p, members, known, fits)) return false;
                if (fits) return true;
                continue;
            }

            // The page's own kept tries, as for pages of their own.
            PageTries& h = memos_[p];
            const Match match = best_try(h, members16_);
            if (match.fails_alike) {
                if (!charge_fail(h.tries[match.index], known)) return false;
                continue;
            }
            const std::size_t own = match.same;

            std::size_t from = 0;  // members placed on the scratch page already
            std::size_t d = 0;     // steps the latest try of this geometry shares
            const bool resume = trail_check_ == check_ && trail_page_ != kNoTrail &&
                                same_geometry(*pages_[trail_page_].ext, page);
            if (resume) {
                // The first step whose new-shelf test this page answers
                // otherwise: the steps' height ranges nest, so a search.
                const TrailStep* first = trail_.data();
                const TrailStep* differs = std::partition_point(first, first + trail_len_, [&](const TrailStep& step) {
                    return step.low <= usable_height && usable_height < step.high;
                });
                d = static_cast<std::size_t>(differs - first);
                if (d == trail_len_) {  // fails at the same member
                    if (!attempts_.charge(trail_len_)) return false;
                    continue;
                }
            }
            const std::size_t n = members.size();
            if (trail_.size() < n) trail_.resize(n);  // a try makes at most n steps
            if (resume && d >= own) {
                if (!attempts_.charge(d)) return false;
                roll_back(d, members, page);
                from = d;
            } else {
                // Packed again from its own choices: those steps cannot be undone.
                if (!attempts_.charge(own)) return false;
                scratch_.reset(page, heights_, min_width_);
                trail_len_ = 0;
                std::uint64_t low = 0;
                std::uint64_t high = std::numeric_limits<std::uint64_t>::max();
                const std::uint16_t* kept = own != 0 ? h.tries[match.index].choices : nullptr;
                for (std::size_t i = 0; i < own; ++i) {
                    const PlanSprite& s = sprites_[members[i]];
                    narrow(low, high, std::uint64_t{scratch_.bottom() - page.usable_y} + s.ph, usable_height);
                    scratch_.replay(kept[i], s.pw, s.ph, s.height_rank);
                    TrailStep& step = trail_[trail_len_++];
                    step.low = low;
                    step.high = high;
                }
                if (own != 0) scratch_.rebuild_index();
                replayed_ = own;
                from = own;
                trail_choices_.assign(kept, kept + own);
            }
            trail_choices_.resize(n);
            trail_check_ = check_;
            trail_page_ = geometry_follows_[p] ? p : kNoTrail;

            std::uint64_t low = from == 0 ? 0 : trail_[from - 1].low;
            std::uint64_t high = from == 0 ? std::numeric_limits<std::uint64_t>::max() : trail_[from - 1].high;
            const std::size_t to = attempts_.run_end(from, n);
            std::uint16_t* choices = trail_choices_.data();
            TrailStep* steps = trail_.data();  // in locals while placing
            std::size_t len = trail_len_;
            const std::size_t stop = scratch_.place_run<true>(
                members.data(), shapes_, from, to,
                [&](std::size_t i, const RectShape& s, std::uint32_t bottom, std::uint32_t choice,
                    const ShelfPacker::PlaceLog& log) {
                    narrow(low, high, std::uint64_t{bottom - page.usable_y} + s.ph, usable_height);
                    // Field by field, the log too: a record copied whole
                    // goes through the stack and is read back wider than it
                    // was written, which stalls the loop.
                    TrailStep& step = steps[len++];
                    step.low = low;
                    step.high = high;
                    step.log.bottom = log.bottom;
                    step.log.cursor = log.cursor;
                    step.log.shelf = log.shelf;
                    step.log.rank = log.rank;
                    step.log.entry = log.entry;
                    step.log.position = log.position;
                    step.log.new_shelf = log.new_shelf;
                    if (choice != ShelfPacker::kNoFit) choices[i] = static_cast<std::uint16_t>(choice);
                    return true;
                });
            trail_len_ = len;
            if (!attempts_.charge_run(from, stop, to, n)) return false;
            const bool all = stop == n;
            const std::size_t tried = all ? n : stop + 1;
            const std::size_t slot = next_slot(h);
            std::copy(trail_choices_.begin(), trail_choices_.begin() + static_cast<std::ptrdiff_t>(stop),
                      h.tries[slot].choices);
            keep_try(h, slot, members16_, stop, tried, all, low, high);
            if (all) {
                fits = true;
                return true;
            }
            note_fail(known, low, high, tried);
        }
        return true;
    }

    // A page keeps the choices made in its latest tries, across fit checks:
    // merges add members, so a try on the page usually begins with the
    // members of an earlier one. Up to the first member that differs from the
    // kept try sharing the most, the page is packed again from its choices
    // without searching; when that try failed before that member, this one
    // fails alike and is only charged. (Pages of a height group resume on the
    // scratch page, or from their kept tries.)
    bool fit_with_memo(std::uint32_t p, const std::vector<std::uint32_t>& members, KnownFails& known, bool& fits) {
        const AtlasPageExtent& page = *pages_[p].ext;
        const std::uint64_t usable_height = page.height - page.usable_y;
        PageTries& h = memos_[p];
        const Match match = best_try(h, members16_);
        if (match.fails_alike) {
            if (!charge_fail(h.tries[match.index], known)) return false;
            fits = false;
            return true;
        }
        const std::size_t same = match.same;  // leading members placed alike by a kept try

        // A tracked try earlier in this fit check, on a page of another size,
        // may have found that it makes the same choices here up to some step;
        // when that is every step it tried, this try fails alike.
        const std::int64_t usable_width = std::int64_t{page.width} - page.usable_x;
        const Ahead* shared_by = nullptr;
        if (ahead_check_ == check_) {
            for (const Ahead& a : ahead_) {
                if (a.page == p) shared_by = &a;
            }
        }
        const std::size_t shared = shared_by != nullptr ? shared_by->shared : 0;
        if (shared_by != nullptr && shared == ahead_length_) {
            if (!attempts_.charge(shared)) return false;
            note_fail(known, ahead_low_, ahead_high_, shared);
            fits = false;
            return true;
        }
        const bool from_ahead = shared > same;
        const std::size_t start = from_ahead ? shared : same;
        if (!attempts_.charge(start)) return false;
        const std::size_t n = members.size();
        // The widths on which the steps before `start` choose alike: those the
        // sharing try found, or those the kept try tracked them for, or this
        // page's own width.
        WidthSpan span;
        if (from_ahead) {
            span = WidthSpan{shared_by->wlo - usable_width, shared_by->whi - usable_width};
        } else if (start != 0) {
            const PageTry& t = h.tries[match.index];
            span = start <= t.width_steps ? WidthSpan{t.wlo - usable_width, t.whi - usable_width}
                                          : WidthSpan{0, 1};
        }
        const std::size_t slot = next_slot(h);
        next_slot_ = slot;
        PageTry& m = h.tries[slot];
        if (from_ahead) {
            const PageTries& source = memos_[ahead_page_];
            const std::uint16_t* choices = source.tries[source.latest].choices;
            std::copy(choices, choices + shared, m.choices);
        } else if (start != 0 && slot != match.index) {
            const std::uint16_t* choices = h.tries[match.index].choices;
            std::copy(choices, choices + start, m.choices);
        }

        std::uint64_t low = 0;
        std::uint64_t high = std::numeric_limits<std::uint64_t>::max();
        memo_page_.reset(page, heights_, min_width_);
        for (std::size_t i = 0; i < start; ++i) {
            const PlanSprite& s = sprites_[members[i]];
            narrow(low, high, std::uint64_t{memo_page_.bottom() - page.usable_y} + s.ph, usable_height);
            memo_page_.replay(m.choices[i], s.pw, s.ph, s.height_rank);
        }
        if (start != 0) memo_page_.rebuild_index();

        const std::size_t to = attempts_.run_end(start, n);
        std::uint16_t* choices = m.choices;
        auto step = [&](std::size_t i, const RectShape& s, std::uint32_t bottom, std::uint32_t choice,
                        const ShelfPacker::PlaceLog&) {
            narrow(low, high, std::uint64_t{bottom - page.usable_y} + s.ph, usable_height);
            if (choice != ShelfPacker::kNoFit) choices[i] = static_cast<std::uint16_t>(choice);
            return true;
        };
        // While pages after this one in the fit check share every step so far,
        // the steps are tracked, and each page that stops sharing keeps the
        // step where it stopped.
        std::size_t placed = start;
        bool failed = false;
        std::size_t width_steps = start;  // steps the span holds for
        // Steps known to choose alike on this page's width only (replayed
        // without a tracked span) leave no page ahead of another width.
        const bool wider = span.low < 0 || span.high > 1;  // it always holds this width
        std::uint32_t inside = looks_ahead_[p] && wider ? pages_ahead(p, usable_width, span, low, high) : 0;
        if (inside != 0) {
            ahead_.swap(next_ahead_);
            ahead_check_ = check_;
            ahead_page_ = p;
            placed = tracked_run(members, start, to, usable_width, usable_height, page.usable_y, inside, span, low,
                                 high, failed);
            width_steps = placed;
        }
        if (!failed && placed < to) {
            placed = memo_page_.place_run<false>(members.data(), shapes_, placed, to, step);
        }
        if (!attempts_.charge_run(start, placed, to, n)) return false;
        fits = placed == n;
        const std::uint64_t tried = fits ? n : placed + 1;
        if (ahead_page_ == p && ahead_check_ == check_) {  // pages that share every step fail alike
            for (std::uint32_t bits = inside; bits != 0; bits &= bits - 1) {
                Ahead& a = ahead_[static_cast<std::size_t>(__builtin_ctz(bits))];
                a.shared = tried;
                to_widths(span, usable_width, a.wlo, a.whi);
            }
            ahead_length_ = tried;
            ahead_low_ = low;
            ahead_high_ = high;
        }
        keep_try(h, slot, members16_, placed, tried, fits, low, high);
        m.width_steps = width_steps;
        to_widths(span, usable_width, m.wlo, m.whi);
        if (!fits) note_fail(known, low, high, tried);
        return true;
    }

    // Finds the kept try of a page sharing the most leading members with a
    // new try. Each kept try knows how many it shares with the latest, so
    // only the latest is compared from the start: a try that parts from the
    // latest before (or after) the new one does shares exactly that many (or
    // as many as the new one with the latest), and only a try that parts from
    // the latest where the new one does is compared further. Leaves in
    // shared_ what the new try shares with each.
    Match best_try(const PageTries& h, const std::vector<std::uint16_t>& members) {
        Match match;
        if (h.count == 0) return match;
        const std::size_t n = members.size();
        auto common = [&](const PageTry& t, std::size_t from) {
            return common_prefix(t.members, members.data(), from, std::min<std::size_t>(t.tried, n));
        };
        const std::size_t with_latest = common(h.tries[h.latest], 0);
        std::size_t best = with_latest;
        match.index = h.latest;
        for (std::size_t i = 0; i < h.count; ++i) {
            const std::size_t d = h.same_as_latest[i];
            const std::size_t shared = i == h.latest ? with_latest
                                       : d != with_latest ? std::min(d, with_latest)
                                                          : common(h.tries[i], d);
            shared_[i] = shared;
            if (shared > best) {
                best = shared;
                match.index = i;
            }
        }
        const PageTry& t = h.tries[match.index];
        // A try that failed at a member shared: this one fails alike.
        match.fails_alike = !t.fits && best >= t.tried;
        match.same = std::min<std::size_t>(best, t.placed);
        return match;
    }

    // Charges a try that fails as the kept try `t` did, and notes the fail for
    // the pages of the same usable width; false when the budget runs out.
    bool charge_fail(const PageTry& t, KnownFails& known) {
        if (!attempts_.charge(t.tried)) return false;
        note_fail(known, t.low, t.high, t.tried);
        return true;
    }

    // The slot of a page's next try: the oldest kept, or a new one. It may
    // be the matched try itself, whose choices are then in place already.
    // A run keeps one try a page until it has made kHistoryFrom attempts:
    // more pay only when there are many fit checks.
    std::size_t next_slot(PageTries& h) const {
        const std::size_t kept = attempts_.used < kHistoryFrom ? 1 : tries_kept_;
        const std::size_t slot = h.count < kept ? h.count : (h.latest + 1) % kept;
        if (slot == h.tries.size()) {
            const std::size_t sprites = sprite_count_;
            if (slot == 0) {
                h.tries.reserve(tries_kept_);
                h.block.reset(new std::uint16_t[tries_kept_ * 2 * sprites]);
            }
            PageTry& t = h.tries.emplace_back();
            t.members = h.block.get() + slot * 2 * sprites;
            t.choices = t.members + sprites;
        }
        return slot;
    }

    // Keeps a try in its slot, whose choices are in place for the `placed`
    // members placed, as the page's latest.
    void keep_try(PageTries& h, std::size_t slot, const std::vector<std::uint16_t>& members, std::size_t placed,
                  std::size_t tried, bool fits, std::uint64_t low, std::uint64_t high) {
        PageTry& m = h.tries[slot];
        m.placed = static_cast<std::uint32_t>(placed);
        // Members after the one that failed never matter to a later try.
        std::copy_n(members.data(), tried, m.members);
        m.tried = static_cast<std::uint32_t>(tried);
        m.fits = fits;
        m.low = low;
        m.high = high;
        m.width_steps = 0;
        const bool matched = h.count != 0;  // shared_ holds what this try shares with each kept one
        for (std::size_t i = 0; i < h.count; ++i) {
            if (i != slot) h.same_as_latest[i] = static_cast<std::uint16_t>(matched ? std::min(shared_[i], tried) : 0);
        }
        h.latest = slot;
        h.count = std::max(h.count, slot + 1);
    }

    // Places members from `start` on the memo page until `to`, a member that
    // does not fit (`failed`), or the member after which no page ahead
    // shares the steps any more; returns where it stopped placing. A page
    // that stops sharing keeps the step where it stopped. Kept out of line,
    // so that the common run without tracking stays lean.
    [[gnu::noinline]] std::size_t tracked_run(const std::vector<std::uint32_t>& members, std::size_t start,
                                              std::size_t to, std::int64_t usable_width, std::uint64_t usable_height,
                                              std::uint32_t usable_y, std::uint32_t& inside,
                                              WidthSpan& span, std::uint64_t& low,
                                              std::uint64_t& high, bool& failed) {
        PageTries& h = memos_[ahead_page_];
        std::uint16_t* choices = h.tries[next_slot_].choices;
        // The usable sizes of the pages still sharing, as width offsets and
        // heights: while the box holds them all, none stops.
        Bounds in = bounds_of(inside, usable_width);
        WidthSpan before = span;
        const std::size_t stop = memo_page_.place_run<false, true>(
            members.data(), shapes_, start, to,
            [&](std::size_t i, const RectShape& s, std::uint32_t bottom, std::uint32_t choice,
                const ShelfPacker::PlaceLog&) {
                narrow(low, high, std::uint64_t{bottom - usable_y} + s.ph, usable_height);
                failed = choice == ShelfPacker::kNoFit;
                if (!failed) choices[i] = static_cast<std::uint16_t>(choice);
                if (!(span.low <= in.wmin && in.wmax < span.high && low <= in.hmin && in.hmax < high)) {
                    for (std::uint32_t bits = inside; bits != 0; bits &= bits - 1) {
                        const auto k = static_cast<std::size_t>(__builtin_ctz(bits));
                        Ahead& a = ahead_[k];
                        if (!inside_span(a, usable_width, span, low, high)) {
                            a.shared = i;
                            to_widths(before, usable_width, a.wlo, a.whi);
                            inside &= ~(std::uint32_t{1} << k);
                        }
                    }
                    in = bounds_of(inside, usable_width);
                }
                before = span;
                return inside != 0;
            },
            &span);
        // Past the last sharing page, or at the member that did not fit.
        return stop < to && !failed ? stop + 1 : stop;
    }

    // A page after p in the fit check, and where the latest tracked try that
    // it followed stopped sharing steps with it.
    struct Ahead {
        std::uint32_t page = 0;
        std::int64_t usable_width = 0;
        std::uint64_t usable_height = 0;
        std::size_t shared = 0;  // steps it shares: every one when equal to ahead_length_
        std::int64_t wlo = 0;    // the usable widths [wlo, whi) on which those steps choose alike
        std::int64_t whi = 0;
    };

    // The usable widths [wlo, whi) of a span of offsets from usable_width.
    static void to_widths(const WidthSpan& span, std::int64_t usable_width, std::int64_t& wlo,
                          std::int64_t& whi) {
        wlo = std::max(span.low, -usable_width) + usable_width;
        whi = std::min(span.high, std::numeric_limits<std::int64_t>::max() - usable_width) + usable_width;
    }
    static constexpr std::size_t kAhead = 8;  // pages looked ahead

    // The usable sizes of some pages ahead: width offsets [wmin, wmax] from
    // a try's own usable width, heights [hmin, hmax].
    struct Bounds {
        std::int64_t wmin = std::numeric_limits<std::int64_t>::max();
        std::int64_t wmax = std::numeric_limits<std::int64_t>::min();
        std::uint64_t hmin = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t hmax = 0;
    };
    Bounds bounds_of(std::uint32_t pages, std::int64_t usable_width) const {
        Bounds b;
        for (; pages != 0; pages &= pages - 1) {
            const Ahead& a = ahead_[static_cast<std::size_t>(__builtin_ctz(pages))];
            b.wmin = std::min(b.wmin, a.usable_width - usable_width);
            b.wmax = std::max(b.wmax, a.usable_width - usable_width);
            b.hmin = std::min(b.hmin, a.usable_height);
            b.hmax = std::max(b.hmax, a.usable_height);
        }
        return b;
    }

    static bool inside_span(const Ahead& a, std::int64_t usable_width, const WidthSpan& span,
                            std::uint64_t low, std::uint64_t high) {
        const std::int64_t w = a.usable_width - usable_width;
        return span.low <= w && w < span.high && low <= a.usable_height && a.usable_height < high;
    }

    // Sets up next_ahead_ with the pages among the next 2 * kAhead after p of
    // its key that pack on their own (not in a height group) and have another
    // usable width, and returns a bit for each one whose usable size lies in
    // the given span and heights.
    std::uint32_t pages_ahead(std::uint32_t p, std::int64_t usable_width, const WidthSpan& span,
                              std::uint64_t low, std::uint64_t high) {
        const std::vector<std::uint32_t>& list = pages_by_key_[pages_[p].key];
        next_ahead_.clear();
        std::uint32_t inside = 0;
        const auto first = std::upper_bound(list.begin(), list.end(), p);
        const auto last = list.end() - first > std::ptrdiff_t{2 * kAhead} ? first + 2 * kAhead : list.end();
        for (auto it = first; it != last && next_ahead_.size() < kAhead; ++it) {
            if (in_height_group_[*it]) continue;
            const AtlasPageExtent& e = *pages_[*it].ext;
            // Pages of the same usable width learn from the fails of this one
            // through the known fails already.
            if (std::int64_t{e.width} - e.usable_x == usable_width) continue;
            Ahead a;
            a.page = *it;
            a.usable_width = std::int64_t{e.width} - e.usable_x;
            a.usable_height = e.height - e.usable_y;
            if (inside_span(a, usable_width, span, low, high)) inside |= std::uint32_t{1} << next_ahead_.size();
            next_ahead_.push_back(a);
        }
        return inside;
    }

    // A new-shelf test whose rectangle would end `below` rows into the usable
    // area: usable heights in [low, high) keep answering every test alike.
    static void narrow(std::uint64_t& low, std::uint64_t& high, std::uint64_t below, std::uint64_t usable_height) {
        if (below <= usable_height) {
            low = std::max(low, below);
        } else {
            high = std::min(high, below);
        }
    }

    void note_fail(KnownFails& known, std::uint64_t low, std::uint64_t high, std::uint64_t cost) {
        known.ranges[known.next] = KnownFail{check_, low, high, cost};
        known.next = (known.next + 1) % known.ranges.size();
    }

    static bool same_geometry(const AtlasPageExtent& a, const AtlasPageExtent& b) {
        return a.width == b.width && a.usable_x == b.usable_x && a.usable_y == b.usable_y;
    }

    // Brings the scratch page back to its state after the first `count`
    // steps of the trail, on `page` (of the same width and origin): by undoing
    // the later steps newest first, or, when that is more work, by packing
    // the page again from the steps' choices. The trail keeps `count` steps.
    void roll_back(std::size_t count, const std::vector<std::uint32_t>& members, const AtlasPageExtent& page) {
        // The last step failed and placed nothing. An undo costs about as much
        // as a step's search; a replayed step a tenth of it, and rebuilding
        // the index about one per shelf.
        // Steps packed again from a page's own choices (the first replayed_)
        // have no undo record.
        const std::size_t undos = trail_len_ - 1 - count;
        if (count >= replayed_ && undos * 8 <= count + scratch_.shelves().size()) {
            for (std::size_t i = trail_len_ - 1; i-- > count;) scratch_.undo(trail_[i].log);
            scratch_.set_height(page.height);
        } else {
            scratch_.reset(page, heights_, min_width_);
            for (std::size_t i = 0; i < count; ++i) {
                const PlanSprite& s = sprites_[members[i]];
                scratch_.replay(trail_choices_[i], s.pw, s.ph, s.height_rank);
            }
            scratch_.rebuild_index();
            replayed_ = std::min(replayed_, count);
        }
        trail_len_ = count;
        trail_choices_.resize(count);
    }

    // The run's tables, read through their data: sprites and shapes by sprite
    // position, pages by page position.
    const PlanSprite* const sprites_;
    const PlanPage* const pages_;
    const std::size_t sprite_count_;
    const std::size_t page_count_;
    const RectShape* const shapes_;
    const std::vector<std::vector<std::uint32_t>>& pages_by_key_;
    const HeightRanks& heights_;
    const std::uint32_t min_width_;  // narrowest padded width
    AttemptCounter attempts_;  // the caller's, during a check
    ShelfPacker scratch_;  // where the pages of a height group are packed
    std::vector<std::uint32_t> width_like_;   // by page: first page of its key with its usable width
    std::vector<KnownFails> known_fails_;     // by page that is first of its usable width
    std::uint64_t check_ = 0;  // fit checks so far
    // The member steps of the latest try on the scratch page: for each, the
    // usable heights for which every step up to it answers its new-shelf test
    // alike ([low, high), each range within the one before), and what undoes it.
    struct TrailStep {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        ShelfPacker::PlaceLog log;
    };
    std::vector<std::uint16_t> trail_choices_;  // by trail step: its choice
    std::size_t replayed_ = 0;  // leading trail steps packed again from choices, without undo records
    static constexpr std::uint32_t kNoTrail = std::numeric_limits<std::uint32_t>::max();
    std::vector<bool> in_height_group_;  // by page: another page of its key has its width and origin, and another height
    std::vector<PageTries> memos_;       // by page
    std::size_t tries_kept_ = 1;         // by a page, at most
    std::size_t next_slot_ = 0;          // of the memo page's try in progress
    std::array<std::size_t, kTriesKept> shared_{};  // leading members a new try shares with each kept one
    std::vector<std::uint16_t> members16_;  // the fit check's members as kept tries hold them
    // The pages ahead of the latest tracked try of the current fit check, on
    // page ahead_page_ (whose memo holds its choices; ahead_length_ attempts,
    // failing alike on usable heights [ahead_low_, ahead_high_)).
    std::vector<Ahead> ahead_;
    std::vector<Ahead> next_ahead_;
    std::vector<bool> looks_ahead_;  // by page: pages_ahead() can find a page
    std::uint64_t ahead_check_ = 0;
    std::uint32_t ahead_page_ = 0;
    std::size_t ahead_length_ = 0;
    std::uint64_t ahead_low_ = 0;
    std::uint64_t ahead_high_ = 0;
    ShelfPacker memo_page_;              // where pages with a memo are packed
    std::vector<bool> geometry_follows_;  // by page: a later page of its key has its width and origin, and another height
    // The first trail_len_ steps: the latest try on the scratch page, ending
    // with the member that did not fit. Room only grows.
    std::vector<TrailStep> trail_;
    std::size_t trail_len_ = 0;
    std::uint64_t trail_check_ = 0;
    std::uint32_t trail_page_ = 0;
};

ClusterFit::ClusterFit(const PlanTables& tables, const std::vector<std::vector<std::uint32_t>>& pages_by_key,
                       const HeightRanks& heights, const std::vector<RectShape>& shapes, std::uint32_t min_width)
    : memo_(std::make_unique<Memo>(tables, pages_by_key, heights, shapes, min_width)) {}

ClusterFit::~ClusterFit() = default;

FitResult ClusterFit::fits_any_page(const std::vector<std::uint32_t>& members, std::uint32_t key,
                                    AttemptCounter& attempts) {
    return memo_->fits_any_page(members, key, attempts);
}

}  // namespace velkor::atlas_detail
