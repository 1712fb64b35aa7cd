// The one address the installer reads its configuration from. It is a build
// setting: the installer links one definition, the test programs another.
#pragma once

// "https://" + host + "/installer/manifest.json", UTF-8.
extern const char kBuiltinManifestUrl[];

// The same path on a host under a reserved top-level domain: a build that
// still carries it was never given its real address.
extern const char kPlaceholderManifestUrl[];
