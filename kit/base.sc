;;; base.sc: the kit's minimal class library. Compile it first, in the same
;;; run as the scripts that use it: PLAVEN -H -O base game main
(script# 998)

(class Obj of RootObj
	(properties
		name 0
	)
	(methods init doit dispose)
	(method (init))
	(method (doit))
	(method (dispose) (DisposeClone self))
)

;;; A list of objects kept by the kernel's list calls.
(class Collection of Obj
	(properties
		elements 0
		size 0
	)
	(methods add)
	(method (init) (= elements (NewList)))
	(method (add obj)
		(AddToEnd elements (NewNode obj obj))
		(++ size)
		(return self))
)

;;; Events: y directly before x; then type, message and modifiers.
(class Event of Obj
	(properties
		y 0
		x 0
		type 0
		message 0
		modifiers 0
		claimed 0
	)
)

;;; The game object: the interpreter starts it with play and resumes a
;;; restored game with replay.
(class Game of Obj
	(properties
		language 0
	)
	(methods play replay)
	(method (play))
	(method (replay) (self play:))
)

;;; Actors and movers, with the properties the cast and motion kernels
;;; reach through the property offsets.
(class Actor of Obj
	(properties
		x 0
		y 0
		signal 0
		view 0
		loop 0
		cel 0
		priority -1
		z 0
		nsTop 0 nsLeft 0 nsBottom 0 nsRight 0
		lsTop 0 lsLeft 0 lsBottom 0 lsRight 0
		brTop 0 brLeft 0 brBottom 0 brRight 0
		underBits 0
		xStep 3
		yStep 2
		illegalBits $8000
		scaleSignal 0
		scaleX 128
		scaleY 128
		maxScale 128
	)
)

(class Mover of Obj
	(properties
		client 0
		x 0
		y 0
		dx 0
		dy 0
		b-i1 0
		b-i2 0
		b-di 0
		b-xAxis 0
		b-incr 0
		xLast 0
		yLast 0
	)
)

(class Sync of Obj
	(properties
		syncTime 0
		syncCue 0
	)
)
