// MAP::LoadWeapon: the weapon table from the main container, and the record each image points at.
#include <algorithm>
#include <cstdlib>

#include "core/log.h"
#include "core/performance.h"
#include "core/resource.h"
#include "world/map/map.h"
#include "vid/vid.h"
#include "world/map/weapon_table.h"

WeaponRecord *MAP::weaponFor(int weaponNo) {
  if (!weapons || weaponCount <= 0)
    return fallbackWeapon.get();
  return weaponNo >= 0 && weaponNo < weaponCount ? &weapons[weaponNo] : &weapons[0];
}

void MAP::LoadWeapon(RESOURCE *res) {
  RunTimeLogger timer("MAP::LoadWeapon", 0);
  const std::uint32_t tag = resourceTag("WEAP");
  const std::uint32_t size = storedWeaponRecordSize(engineVersion_);
  // Only the main container at start-up may end the game for want of weapons; a later reload
  // without records keeps the table in use.
  const bool keep = (!res || res->countItems(tag) == 0) && (resourcesLoaded || weapons);
  if (keep) {
    KLOG_WARNING << "MAP::LoadWeapon: no weapon records; the table in use stays";
  }
  void *stored = nullptr;
  const int count = res && !keep ? res->Load(tag, &stored, size) : 0;
  if (count > 0 && stored) {
    const std::vector<WeaponRecord> records =
        convertWeaponRecords(static_cast<const std::uint8_t *>(stored), std::size_t(count), engineVersion_);
    delete[] weapons;
    weapons = new WeaponRecord[records.size()];
    std::copy(records.begin(), records.end(), weapons);
    weaponCount = count;
  }
  std::free(stored);

  // Images never keep a record of a table that is gone.
  for (int i = 0; i < VidTableSize; ++i)
    if (vids[i])
      vids[i]->weapon = weaponFor(vids[i]->weaponNo);
  if (vids[0])
    vids[0]->weapon = weaponFor(0);
  if (vids[GroundVidEntry])
    vids[GroundVidEntry]->weapon = weaponFor(0);
  if (weaponCount > 0 && !keep) {
    KLOG_INFO << "Weapons loaded: " << weaponCount << ", weapon size: " << int(sizeof(WeaponRecord));
  }
}
