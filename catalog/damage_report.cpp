/*
 * Collects the findings of one operation into a tally and a list of damaged pages, and turns them
 * into a closing sentence. Record counts every damage finding, but lists each nonzero page only
 * once, with the text of the first finding for it: the finding's own skipped text, or else a
 * generic line built from DescriptionOf. The mended and stray-chain counters count listed pages by
 * the kind that listed them, and ClosingText derives the unreadable count from them. Clear resets
 * everything, the set of listed pages included.
 */
#include "catalog/damage_report.h"

namespace {

// What a finding without text of its own says of its page.
const char16_t* DescriptionOf(FindingKind kind) {
  // Logged, or any kind without a case here, gives an empty description.
  switch (kind) {
    case FindingKind::PageSizeInvalid: return u"the header's page size cannot be used";
    case FindingKind::HeaderMalformed: return u"the header contradicts the file";
    case FindingKind::BadPageType: return u"its type byte is no b-tree page type";
    case FindingKind::SchemaBadChild:
    case FindingKind::SchemaBadRightMost: return u"a child of the schema tree names no page";
    case FindingKind::SchemaTextWithoutStatement: return u"a schema text holds no CREATE statement";
    case FindingKind::SchemaTextDamaged: return u"a schema text is damaged";
    case FindingKind::SchemaCellUnreadable: return u"a schema cell cannot be read";
    case FindingKind::CellAreaCorrupt: return u"a cell's overflow page number names no page";
    case FindingKind::ReadError: return u"it cannot be read (an overflow chain that loops or breaks)";
    case FindingKind::TreeCorrupt: return u"a child page cannot be followed";
    case FindingKind::RecordMended: return u"a record's header disagrees with its cell";
    case FindingKind::FreeblockChainCorrupt: return u"its freeblock chain leads into its cells";
    case FindingKind::Logged: break;
  }
  return u"";
}

}  // namespace

bool IsDamage(FindingKind kind) { return kind != FindingKind::Logged; }

void DamageReport::Record(const Finding& finding) {
  if (!IsDamage(finding.kind)) return;
  ++findings_;
  // Page 0 and repeat pages still raise findings_ but are not listed, so only the first finding
  // for a page decides which counter, if any, it joins.
  if (finding.page == 0 || !listed_.insert(finding.page).second) return;
  if (finding.kind == FindingKind::RecordMended) ++pages_mended_;
  if (finding.kind == FindingKind::FreeblockChainCorrupt) ++pages_with_stray_chain_;
  pages_.push_back({finding.page, finding.skipped.empty()
                                      ? u"Page " + platform::ToDecimalU(finding.page) + u": " +
                                            DescriptionOf(finding.kind)
                                      : finding.skipped});
}

void DamageReport::Clear() { *this = DamageReport(); }

CString DamageReport::ClosingText(std::u16string_view what) const {
  // Every increment of the two counters comes with a push to pages_, so this cannot go below zero.
  // Example: 5 listed pages, 2 mended and 1 with a stray chain give 2 unreadable.
  const uint64_t unreadable = pages_.size() - pages_mended_ - pages_with_stray_chain_;
  CString text = CString(what) + u" met damage: ";
  CString separator;
  // The first part also appears when nothing was mended or set aside, so a report holding only
  // page-0 findings says "0 pages could not be read".
  if (unreadable != 0 || pages_mended_ + pages_with_stray_chain_ == 0) {
    text += platform::ToDecimalU(unreadable) + (unreadable == 1 ? u" page" : u" pages") +
            u" could not be read";
    separator = u"; ";
  }
  if (pages_mended_ != 0) {
    text += separator + u"records on " + platform::ToDecimalU(pages_mended_) +
            (pages_mended_ == 1 ? u" page" : u" pages") +
            u" disagreed with their cells (their guessed values are marked uncertain)";
    separator = u"; ";
  }
  if (pages_with_stray_chain_ != 0)
    text += separator + u"the freeblock chains of " + platform::ToDecimalU(pages_with_stray_chain_) +
            (pages_with_stray_chain_ == 1 ? u" page" : u" pages") + u" led into their cells (their rows were read whole)";
  // A part always comes before this one, so the "; " prefix is never the first text after the
  // colon.
  if (rows_from_elsewhere_ != 0)
    text += u"; " + platform::ToDecimalU(rows_from_elsewhere_) +
            (rows_from_elsewhere_ == 1 ? u" row was" : u" rows were") +
            u" given back from elsewhere";
  return text + u".";
}
