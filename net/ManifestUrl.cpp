// Definitions of the built-in manifest URL; TALVORIA_MANIFEST_HOST is set by
// the build for the installer and, separately, for the test programs.
#include "net/ManifestUrl.h"

#ifndef TALVORIA_MANIFEST_HOST
#error "TALVORIA_MANIFEST_HOST must be defined by the build"
#endif

const char kBuiltinManifestUrl[] = "https://" TALVORIA_MANIFEST_HOST "/installer/manifest.json";
const char kPlaceholderManifestUrl[] = "https://updates.talvoria.invalid/installer/manifest.json";
