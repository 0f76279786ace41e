;;; game.sh: the game's own defines and global names.
