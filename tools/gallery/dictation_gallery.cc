#include "gallery/gallery_entries.h"

namespace zorvat::gallery {

void addDictationGallery(Gallery&) {}

}  // namespace zorvat::gallery
