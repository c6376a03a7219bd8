#include "catalog/damage_report.h"

namespace {

// What a finding without text of its own says of its page.
const char16_t* DescriptionOf(FindingKind kind) {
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
    case FindingKind::Logged: break;
  }
  return u"";
}

}  // namespace

bool IsDamage(FindingKind kind) { return kind != FindingKind::Logged; }

void DamageReport::Record(const Finding& finding) {
  if (!IsDamage(finding.kind)) return;
  ++findings_;
  if (finding.page == 0 || !listed_.insert(finding.page).second) return;
  pages_.push_back({finding.page, finding.skipped.empty()
                                      ? u"Page " + platform::ToDecimalU(finding.page) + u": " +
                                            DescriptionOf(finding.kind)
                                      : finding.skipped});
}

void DamageReport::Clear() { *this = DamageReport(); }

CString DamageReport::ClosingText(std::u16string_view what) const {
  CString text = CString(what) + u" met damage: " + platform::ToDecimalU(pages_.size()) +
                 (pages_.size() == 1 ? u" page" : u" pages") + u" could not be read";
  if (rows_from_elsewhere_ != 0)
    text += u"; " + platform::ToDecimalU(rows_from_elsewhere_) +
            (rows_from_elsewhere_ == 1 ? u" row was" : u" rows were") +
            u" given back from elsewhere";
  return text + u".";
}

