#include "gallery/gallery_entries.h"

namespace zorvat::gallery {

void addFlowGallery(Gallery&) {}

}  // namespace zorvat::gallery
