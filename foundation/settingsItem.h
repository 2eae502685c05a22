// Settings: small typed values with a name and a default, kept in plain item
// lists, and named groups of them on one program-wide list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/settingsStore.h"

class settingsItem {
public:
  // Reads the value from the store under the item's name.
  virtual void Load(settingsStore& store) = 0;
  virtual void Save(settingsStore& store) = 0;
  // value := default
  virtual void Reset() = 0;

  const char* Name() const { return name_; }

protected:
  // Registers the item at the back of list (when given). The name is not
  // copied: it must outlive the item (in the program a literal).
  settingsItem(std::vector<settingsItem*>* list, const char* name);
  // Items are members or statics, never destroyed through a base pointer.
  ~settingsItem() = default;
  settingsItem(const settingsItem&) = delete;
  settingsItem& operator=(const settingsItem&) = delete;

private:
  const char* name_;
};

// The value is public: owners read and assign it directly. Until Reset it
// is empty; only the default holds the given value.
class settingsItemStr : public settingsItem {
public:
  settingsItemStr(std::vector<settingsItem*>* list, const char* name, const std::string& def);
  void Load(settingsStore& store) override;
  void Save(settingsStore& store) override;
  void Reset() override;

  std::string Value;
  std::string Default;
};

class settingsItemInt : public settingsItem {
public:
  settingsItemInt(std::vector<settingsItem*>* list, const char* name, int32_t def);
  void Load(settingsStore& store) override;
  void Save(settingsStore& store) override;
  void Reset() override;

  int32_t Value = 0;
  int32_t Default;
};

class settingsItemBool : public settingsItem {
public:
  settingsItemBool(std::vector<settingsItem*>* list, const char* name, bool def);
  void Load(settingsStore& store) override;
  void Save(settingsStore& store) override;
  void Reset() override;

  bool Value = false;
  bool Default;
};

// Resets every item, then reads them all inside one read open of the store;
// when the store does not open every item keeps its default.
void settingsLoadAll(settingsStore* store, std::vector<settingsItem*>* items);
// Writes every item inside one write open; an empty list leaves the store
// unopened (no key or file is created).
void settingsSaveAll(settingsStore* store, std::vector<settingsItem*>* items);

// An item list with a program-wide unique name. Groups are statics, built
// before the items that register into them; a second group of one name is
// a programming error (the fatal internal error).
class settingsGroup {
public:
  explicit settingsGroup(const char* name);
  ~settingsGroup();
  settingsGroup(const settingsGroup&) = delete;
  settingsGroup& operator=(const settingsGroup&) = delete;

  // Loads every group from the settings text file at path, each from the
  // section named after it. Nothing is written.
  static void LoadAll(const std::wstring& path);

  // The newest group; Next runs to the older ones.
  static settingsGroup* Head();
  settingsGroup* Next() const { return next_; }
  const std::string& Name() const { return name_; }

  std::vector<settingsItem*> Items;

private:
  settingsGroup* next_ = nullptr;
  std::string name_;
};
