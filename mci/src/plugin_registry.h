// Which GStreamer plugins the engine knows of. GStreamer reads its whole
// plugin registry into memory when it starts: on a desktop some 260 plugins
// and 1,500 features, about 2.5 MB of heap, where a chain from a file to the
// sound output uses a dozen. The engine starts it with a registry of the
// plugins its own chains and outputs name, kept in the user's cache folder,
// and reads in more when a chain needs them: the codec plugins that hold
// hundreds of features each, or every plugin when content detection finds
// a kind that none of those read so far takes.
#pragma once

#include <optional>
#include <string_view>

namespace mci::detail {

// Starts GStreamer once, with the registry that the first file's chain needs;
// with every plugin when no chain is known for it.
void initializeGstreamerFor(std::optional<std::string_view> firstChain);

// Makes sure every element that the chain names is known, reading in more
// plugins if need be.
void loadPluginsFor(std::string_view chain);

// Reads in every installed plugin, for content detection that found what
// the plugins read so far do not take further. False when they were all
// read already, so that looking again would find nothing new.
bool readEveryPlugin();

} // namespace mci::detail
