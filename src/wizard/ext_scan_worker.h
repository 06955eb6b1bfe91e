// The ext2/3/4 worker sequence of the results page's scan: the worker sets the reader up
// itself (the ext parser has no attach step), then runs the parser's steps in order. The page
// adds its closing steps; harbor-probe runs the same sequence without a window.
#pragma once

#include "filesystems/ext/ext_parser.h"
#include "storage/read_write_interface.h"

namespace dh::wizard {

// ScanExtThread's parser calls for the standard scan: the reader's base offset := the
// volume's start sector x 512 and the parser reads through it; a seek to 0; volumeBytes from
// the size text; then, when that is not 0, the superblock and the group descriptors, and only
// when both are found the groups, the directories, the map, the links and the tree. Any other
// recovery mode does nothing. False when the chain ended before the tree.
bool ScanExtThread(filesystems::ext::ext2Class& parser, storage::readWriteInterface& currentReader,
                   int recoveryMode);

}  // namespace dh::wizard
