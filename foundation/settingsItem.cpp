/*
 * Registers each settings item on its owner's list when it is built, and gives the string, 32-bit
 * integer and boolean kinds their store reads, writes and resets. Named groups link themselves
 * onto one newest-first list when built, refusing a repeated name, and unlink when destroyed.
 * LoadAll points a single text store at the file, then at each group's section in turn, resetting
 * and loading that group's items.
 */
#include "foundation/settingsItem.h"

#include "foundation/dbgOut.h"
#include "foundation/settingsText.h"
#include "foundation/utf.h"

namespace {

// Newest group first. Constant-initialised, so groups of any translation
// unit may register during static initialisation.
settingsGroup* groupHead = nullptr;

} // namespace

settingsItem::settingsItem(std::vector<settingsItem*>* list, const char* name) : name_(name) {
  if (list)
    list->push_back(this);
}

settingsItemStr::settingsItemStr(std::vector<settingsItem*>* list, const char* name,
                                 const std::string& def)
    : settingsItem(list, name), Default(def) {}

void settingsItemStr::Load(settingsStore& store) { store.ReadString(Name(), &Value, 1); }
void settingsItemStr::Save(settingsStore& store) { store.WriteString(Name(), &Value, 1); }
void settingsItemStr::Reset() { Value = Default; }

settingsItemInt::settingsItemInt(std::vector<settingsItem*>* list, const char* name, int32_t def)
    : settingsItem(list, name), Default(def) {}

void settingsItemInt::Load(settingsStore& store) { store.ReadI32(Name(), &Value, 1); }
void settingsItemInt::Save(settingsStore& store) { store.Write32(Name(), &Value, 1); }
void settingsItemInt::Reset() { Value = Default; }

settingsItemBool::settingsItemBool(std::vector<settingsItem*>* list, const char* name, bool def)
    : settingsItem(list, name), Default(def) {}

void settingsItemBool::Load(settingsStore& store) { store.ReadBool(Name(), &Value, 1); }
void settingsItemBool::Save(settingsStore& store) { store.WriteBool(Name(), &Value, 1); }
void settingsItemBool::Reset() { Value = Default; }

void settingsLoadAll(settingsStore* store, std::vector<settingsItem*>* items) {
  for (settingsItem* item : *items)
    item->Reset();
  // Reset runs before Open, so a store that cannot be opened still leaves every item at its
  // default rather than at an older value.
  if (!store->Open(false))
    return;
  for (settingsItem* item : *items)
    item->Load(*store);
  store->Close(false);
}

void settingsSaveAll(settingsStore* store, std::vector<settingsItem*>* items) {
  if (items->empty() || !store->Open(true))
    return;
  for (settingsItem* item : *items)
    item->Save(*store);
  store->Close(true);
}

settingsGroup::settingsGroup(const char* name) : name_(name ? name : "") {
  for (const settingsGroup* group = groupHead; group; group = group->next_) {
    // Two nameless groups, or two of one name: caught at start-up.
    if (group->name_ == name_)
      fatalInternal(nullptr);
  }
  // Pushing at the head puts later groups first, so LoadAll visits them newest first.
  next_ = groupHead;
  groupHead = this;
}

settingsGroup::~settingsGroup() {
  // Walking link pointers unlinks the head and inner groups the same way. A group not found on the
  // list is left alone.
  for (settingsGroup** link = &groupHead; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

settingsGroup* settingsGroup::Head() { return groupHead; }

void settingsGroup::LoadAll(const std::wstring& path) {
  settingsText store;
  utf16To8(store.Root, path.c_str(), path.size());
  // Only Group changes per pass. Root keeps the converted path.
  for (settingsGroup* group = groupHead; group; group = group->next_) {
    store.Group = group->name_;
    settingsLoadAll(&store, &group->Items);
  }
}
