// The COM runtime lives in the other files of this folder.
