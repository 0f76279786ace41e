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
;;; reach through the property offsets. Animate sends doit to every actor
;;; once a cycle: the actor takes a step of its mover. DoBresen asks
;;; canBeHere after each step: an actor may not stand on the control
;;; colours of its illegalBits.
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
		mover 0
	)
	(methods canBeHere)
	(method (doit) (if mover (mover doit:)))
	(method (canBeHere)
		(BaseSetter self)
		(return (CantBeHere self 0)))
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
	(methods moveDone)
	(method (doit) (DoBresen self))
	(method (moveDone))
)

;;; An obstacle or an area for path avoidance: size points at the address
;;; in points (x, y pairs of words); type 0 optional, 1 left by the nearest
;;; point, 2 barred, 3 the area an actor stays in.
(class Polygon of Obj
	(properties
		type 2
		size 0
		points 0
	)
)

;;; A mover that walks its client to a target around the polygons of a
;;; collection: AvoidPath plans the path once (optimisation level opt),
;;; each leg between its points is a straight move of the Mover. At the
;;; end of the path the client's mover is cleared and the path released.
(class PolyPath of Mover
	(properties
		path 0
		leg 0
	)
	(methods setPath next)
	(method (setPath who toX toY polys opt)
		(if path (Memory 3 path))
		(= client who)
		(who mover: self)
		(= path (AvoidPath (who x?) (who y?) toX toY (polys elements?) (polys size?) opt))
		(= leg 0)
		(if path (self next:) else (who mover: 0))
		(return self))
	;;; Heads for the next point of the path.
	(method (next &tmp at)
		(++ leg)
		(= at (+ path (* 4 leg)))
		(if (== (Memory 5 at) $7777)
			(Memory 3 path)
			(= path 0)
			(client mover: 0)
		else
			(= x (Memory 5 at))
			(= y (Memory 5 (+ at 2)))
			(InitBresen self)))
	(method (doit) (if path (DoBresen self)))
	(method (moveDone) (self next:))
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

;;; An icon: the cel (view, loop, cel) at the rectangle's top-left,
;;; framed when state has $20; chosen by a click.
(class DIcon of DItem
	(properties
		type 4
		view 0
		loop 0
		cel 0
	)
)

;;; A selector list: entries of entrySize bytes from text, ended by an
;;; empty one; lines of them shown from topEntry, the current one at
;;; cursor. The down and up keys, and clicks on the arrows (the top and
;;; bottom 10 rows), move the current entry and scroll the list to keep it
;;; shown; a click on a line makes its entry current and chooses the list.
(class DSelector of DItem
	(properties
		type 6
		lines 3
		entrySize 0
		topEntry 0
		cursor 0
	)
	(methods advance retreat)
	(method (draw)
		(if (not topEntry) (= topEntry text))
		(if (not cursor) (= cursor text))
		(return (super draw:)))
	(method (advance)
		(if (StrAt (+ cursor entrySize) 0)
			(+= cursor entrySize)
			(if (u>= cursor (+ topEntry (* lines entrySize))) (+= topEntry entrySize))
			(self draw:)))
	(method (retreat)
		(if (u> cursor text)
			(-= cursor entrySize)
			(if (u< cursor topEntry) (= topEntry cursor))
			(self draw:)))
	(method (handleEvent evt &tmp line [r 4])
		(cond
			((and (== (evt type?) keyDown) (== (evt message?) $5000))
				(evt claimed: 1)
				(self advance:))
			((and (== (evt type?) keyDown) (== (evt message?) $4800))
				(evt claimed: 1)
				(self retreat:))
			((and (== (evt type?) mouseDown) (<= nsLeft (evt x?)) (< (evt x?) nsRight)
					(<= nsTop (evt y?)) (< (evt y?) (+ nsTop 10)))
				(evt claimed: 1)
				(self retreat:))
			((and (== (evt type?) mouseDown) (<= nsLeft (evt x?)) (< (evt x?) nsRight)
					(<= (- nsBottom 10) (evt y?)) (< (evt y?) nsBottom))
				(evt claimed: 1)
				(self advance:))
			((and (== (evt type?) mouseDown) (& state 1) (<= nsLeft (evt x?)) (< (evt x?) nsRight)
					(<= nsTop (evt y?)) (< (evt y?) nsBottom))
				(evt claimed: 1)
				;; The lines start under the up arrow and the list's frame,
				;; each as high as the font.
				(TextSize @r {M} font)
				(if (> [r 2] 0)
					(= line (/ (- (- (evt y?) nsTop) 11) [r 2]))
					(if (and (< line lines) (StrAt (+ topEntry (* line entrySize)) 0))
						(= cursor (+ topEntry (* line entrySize)))
						(self draw:)))
				(return self)))
		(return 0))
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
