;;; system.sh: what every script of a game shares with the interpreter.
;;; The kernel calls by number (extern script -1), the globals the
;;; interpreter reads by number, and constants of the interpreter.

(define KERNEL -1)

(extern
	Load KERNEL 0
	UnLoad KERNEL 1
	ScriptID KERNEL 2
	DisposeScript KERNEL 3
	Clone KERNEL 4
	DisposeClone KERNEL 5
	IsObject KERNEL 6
	RespondsTo KERNEL 7
	DrawPic KERNEL 8
	Show KERNEL 9
	PicNotValid KERNEL 10
	Animate KERNEL 11
	SetNowSeen KERNEL 12
	NumLoops KERNEL 13
	NumCels KERNEL 14
	CelWide KERNEL 15
	CelHigh KERNEL 16
	DrawCel KERNEL 17
	AddToPic KERNEL 18
	NewWindow KERNEL 19
	GetPort KERNEL 20
	SetPort KERNEL 21
	DisposeWindow KERNEL 22
	DrawControl KERNEL 23
	HiliteControl KERNEL 24
	EditControl KERNEL 25
	TextSize KERNEL 26
	Display KERNEL 27
	GetEvent KERNEL 28
	GlobalToLocal KERNEL 29
	LocalToGlobal KERNEL 30
	MapKeyToDir KERNEL 31
	DrawMenuBar KERNEL 32
	MenuSelect KERNEL 33
	AddMenu KERNEL 34
	DrawStatus KERNEL 35
	HaveMouse KERNEL 39
	SetCursor KERNEL 40
	SaveGame KERNEL 41
	RestoreGame KERNEL 42
	RestartGame KERNEL 43
	GameIsRestarting KERNEL 44
	DoSound KERNEL 45
	NewList KERNEL 46
	DisposeList KERNEL 47
	NewNode KERNEL 48
	FirstNode KERNEL 49
	LastNode KERNEL 50
	EmptyList KERNEL 51
	NextNode KERNEL 52
	PrevNode KERNEL 53
	NodeValue KERNEL 54
	AddAfter KERNEL 55
	AddToFront KERNEL 56
	AddToEnd KERNEL 57
	FindKey KERNEL 58
	DeleteKey KERNEL 59
	Random KERNEL 60
	Abs KERNEL 61
	Sqrt KERNEL 62
	GetAngle KERNEL 63
	GetDistance KERNEL 64
	Wait KERNEL 65
	GetTime KERNEL 66
	StrEnd KERNEL 67
	StrCat KERNEL 68
	StrCmp KERNEL 69
	StrLen KERNEL 70
	StrCpy KERNEL 71
	Format KERNEL 72
	GetFarText KERNEL 73
	ReadNumber KERNEL 74
	BaseSetter KERNEL 75
	DirLoop KERNEL 76
	CantBeHere KERNEL 77
	OnControl KERNEL 78
	InitBresen KERNEL 79
	DoBresen KERNEL 80
	Platform KERNEL 81
	SetJump KERNEL 82
	SetDebug KERNEL 83
	InspectObj KERNEL 84
	ShowSends KERNEL 85
	ShowFree KERNEL 87
	MemoryInfo KERNEL 88
	StackUsage KERNEL 89
	Profiler KERNEL 90
	GetMenu KERNEL 91
	SetMenu KERNEL 92
	GetSaveFiles KERNEL 93
	GetCWD KERNEL 94
	CheckFreeSpace KERNEL 95
	ValidPath KERNEL 96
	CoordPri KERNEL 97
	StrAt KERNEL 98
	DeviceInfo KERNEL 99
	GetSaveDir KERNEL 100
	CheckSaveGame KERNEL 101
	ShakeScreen KERNEL 102
	FlushResources KERNEL 103
	SinMult KERNEL 104
	CosMult KERNEL 105
	SinDiv KERNEL 106
	CosDiv KERNEL 107
	Graph KERNEL 108
	Joystick KERNEL 109
	ShiftScreen KERNEL 110
	Palette KERNEL 111
	MemorySegment KERNEL 112
	PalVary KERNEL 113
	Memory KERNEL 114
	ListOps KERNEL 115
	FileIO KERNEL 116
	DoAudio KERNEL 117
	DoSync KERNEL 118
	AvoidPath KERNEL 119
	Sort KERNEL 120
	ATan KERNEL 121
	Lock KERNEL 122
	RemapColors KERNEL 123
	Message KERNEL 124
	IsItSkip KERNEL 125
	MergePoly KERNEL 126
	ResCheck KERNEL 127
	AssertPalette KERNEL 128
	TextColors KERNEL 129
	TextFonts KERNEL 130
	Record KERNEL 131
	PlayBack KERNEL 132
	ShowMovie KERNEL 133
	SetVideoMode KERNEL 134
	SetQuitStr KERNEL 135
	DbugStr KERNEL 136
)

;;; Globals the interpreter reads by number.
(global
	ego 0
	gGame 1
	curRoom 2
	curRoomNum 11
	castAbandon 84
)

;;; Resource types, as Load and UnLoad take them.
(enum $80
	RES_VIEW RES_PIC RES_SCRIPT RES_TEXT RES_SOUND RES_MEMORY RES_VOCAB RES_FONT
	RES_CURSOR RES_PATCH RES_BITMAP RES_PALETTE RES_WAVE RES_AUDIO RES_SYNC RES_MESSAGE
	RES_MAP RES_HEAP
)

;;; Event types and modifier bits.
(define nullEvt $0000)
(define mouseDown $0001)
(define mouseUp $0002)
(define keyDown $0004)
(define keyUp $0008)
(define menuEvt $0010)
(define direction $0040)
(define allEvents $7FFF)
(define shiftDown $0003)
(define ctrlDown $0004)
(define altDown $0008)

(define NULL 0)
