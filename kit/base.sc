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
;;; Dialog items: the interpreter draws, highlights and edits one at a
;;; time (DrawControl, HiliteControl, EditControl) by the selectors the
;;; kit's selector file fixes: the rectangle nsTop..nsRight (6-9), text 23,
;;; mode 27 (justification), state 29, font 30, type 31, cursor 33, max 34.
(class DItem of Obj
	(properties
		type 5
		state 1
		nsTop 0 nsLeft 0 nsBottom 0 nsRight 0
		text 0
		font 0
		mode 0
	)
	(methods draw hilite handleEvent)
	(method (draw) (return (DrawControl self)))
	(method (hilite) (HiliteControl self))
	;;; Returns self when the event chooses the item.
	(method (handleEvent evt)
		(if (and (== (evt type?) mouseDown) (& state 1)
				(<= nsTop (evt y?)) (< (evt y?) nsBottom)
				(<= nsLeft (evt x?)) (< (evt x?) nsRight))
			(evt claimed: 1)
			(return self))
		(return 0))
)

;;; A button: chosen by a click inside it or by its key.
(class DButton of DItem
	(properties
		type 1
		key 0
	)
	(method (handleEvent evt)
		(if (and (== (evt type?) keyDown) key (== (evt message?) key) (& state 1))
			(evt claimed: 1)
			(return self))
		(return (super handleEvent: evt)))
)

(class DText of DItem
	(properties
		type 2
	)
)

;;; An edit field: every event but Enter and Esc edits the text; the
;;; text buffer holds max bytes with its zero.
(class DEdit of DItem
	(properties
		type 3
		state 9
		cursor 0
		max 0
	)
	(method (handleEvent evt)
		(EditControl self evt)
		(if (!= (evt type?) nullEvt) (evt claimed: 1))
		(return 0))
)

;;; A dialog: its items drawn in order; doit takes events until an item
;;; chooses one (Enter chooses the default item, Esc none) and returns it.
(class Dialog of Collection
	(properties
		default 0
	)
	(methods draw doit)
	(method (draw &tmp node)
		(for ((= node (FirstNode elements))) node ((= node (NextNode node)))
			((NodeValue node) draw:)))
	(method (doit evt &tmp node hit)
		(= hit 0)
		(while (== hit 0)
			(evt type: nullEvt message: 0 claimed: 0)
			;; A tick passes while nothing happens (the cursor blinks).
			(if (not (GetEvent allEvents evt)) (Wait 1))
			(GlobalToLocal evt)
			(cond
				((and (== (evt type?) keyDown) (== (evt message?) 27)) (= hit -1))
				((and (== (evt type?) keyDown) (== (evt message?) 13) default) (= hit default))
				(else
					(for ((= node (FirstNode elements))) (and node (not hit)) ((= node (NextNode node)))
						(= hit ((NodeValue node) handleEvent: evt)))
				)
			)
		)
		(return (if (== hit -1) 0 else hit)))
)
